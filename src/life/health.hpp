// A personal health log kept on the device: water, workouts, symptoms, a medication list with a
// first intake reminder, and doctor or dentist appointments placed in the local calendar. It
// gives no advice; every reply that records something ends with DISCLAIMER.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "life/life_tables.hpp"

namespace tavrin {

class Store;
class AgendaService;

inline constexpr const char* DISCLAIMER =
    "Personal log only — not medical advice. Talk to a clinician for health decisions.";

class HealthService {
  public:
    // Without an agenda, appointments are not handled and medications get no intake reminder.
    explicit HealthService(Store& store, AgendaService* agenda = nullptr);
    HealthService(Store& store, AgendaService& agenda) : HealthService(store, &agenda) {}

    // The medications (at most 12, by name) and the 8 newest log entries.
    std::string summary();

    // A reply when the sentence is a health command, else absent. `now` is the reference for
    // schedules and appointment times; the current local time when absent.
    std::optional<std::string> parse_and_handle(
        std::string_view text, std::optional<std::chrono::local_seconds> now = std::nullopt);

    // The active medication a sentence says was taken ("took my vitamin D", "I've taken my meds"
    // when only one is on file), or absent.
    std::optional<Medication> taken_medication(const std::string& lower);
    // The medicine a sentence says was taken when none of that name is on file ("took my
    // vitamin D" before it was added): its words, or absent. Only words for medicines count,
    // so "I took the bus" is nothing.
    std::optional<std::string> unknown_medication(const std::string& lower);

  private:
    std::string medication(const std::string& text, std::optional<std::chrono::local_seconds> now);
    std::optional<std::string> dose_taken(const std::string& lower, std::optional<std::chrono::local_seconds> now);
    std::string water(const std::string& lower);
    std::string workout(const std::string& text, const std::string& lower);
    std::string symptom(const std::string& text);
    std::string appointment(const std::string& text, const std::string& lower,
                            std::optional<std::chrono::local_seconds> now);

    Store& store_;
    AgendaService* agenda_;
};

}  // namespace tavrin
