#include "util/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>

namespace tavrin {
namespace {

// Level names as the log readers expect them: INFO, WARNING, ERROR, ...
class LevelName : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::trace:
            case spdlog::level::debug: name = "DEBUG"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::warn: name = "WARNING"; break;
            case spdlog::level::err: name = "ERROR"; break;
            default: name = "CRITICAL"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
    return formatter;
}

// Hands each formatted line to a function instead of writing it to a stream.
class DivertSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit DivertSink(std::function<void(std::string)> divert) : divert_(std::move(divert)) {}

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        divert_(std::move(line));
    }
    void flush_() override {}

  private:
    std::function<void(std::string)> divert_;
};

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> root = std::make_shared<spdlog::sinks::dist_sink_mt>();
    spdlog::level::level_enum floor = spdlog::level::info;

    LogState() { apply(LogOptions{}); }

    void apply(const LogOptions& options) {
        std::vector<spdlog::sink_ptr> sinks;
        spdlog::sink_ptr err =
            options.stderr_divert
                ? spdlog::sink_ptr(std::make_shared<DivertSink>(options.stderr_divert))
                : spdlog::sink_ptr(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        err->set_level(options.stderr_level);
        err->set_formatter(make_formatter());
        sinks.push_back(err);
        floor = options.stderr_level;
        if (options.file) {
            auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.file->string());
            file->set_level(options.file_level);
            file->set_formatter(make_formatter());
            sinks.push_back(file);
            floor = std::min(floor, options.file_level);
        }
        root->set_sinks(std::move(sinks));
    }
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

void configure_logging(const LogOptions& options) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.apply(options);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
        logger->set_level(s.floor);
        logger->flush_on(spdlog::level::warn);
    });
}

std::shared_ptr<spdlog::logger> get_logger(std::string_view name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::string key(name);
    if (auto existing = spdlog::get(key)) return existing;
    auto logger = std::make_shared<spdlog::logger>(key, s.root);
    logger->set_level(s.floor);
    logger->flush_on(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace tavrin
