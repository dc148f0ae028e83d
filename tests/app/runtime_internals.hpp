// The tests' look at the services inside a Runtime, which the front ends never get.
#pragma once

#include "app/runtime.hpp"
#include "brain/local_llm.hpp"
#include "db/store.hpp"
#include "services/reminders.hpp"

namespace tavrin {

struct RuntimeInternals {
    static Store& store(Runtime& runtime) { return *runtime.store_; }
    static ReminderService& reminders(Runtime& runtime) { return *runtime.reminders_; }
    static LocalLLM& local_llm(Runtime& runtime) { return *runtime.local_llm_; }
};

}  // namespace tavrin
