#include "util/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>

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

// Appends lines to a log file readable by its owner only. A file that cannot be opened or
// written is given up: `report` hears the reason once, and later lines go to the other sinks
// alone, so a full disk or a wrong path never stops the program.
class PrivateFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    using Report = std::function<void(const std::string& reason)>;

    PrivateFileSink(std::filesystem::path path, Report report)
        : path_(std::move(path)), report_(std::move(report)) {
        std::error_code ignored;  // a folder that cannot be made shows up as the open's reason
        if (path_.has_parent_path())
            std::filesystem::create_directories(path_.parent_path(), ignored);
        // Non-blocking for the open only: a named pipe without a reader fails instead of waiting.
        fd_ = ::open(path_.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd_ < 0) {
            give_up(errno);
            return;
        }
        if (int flags = ::fcntl(fd_, F_GETFL); flags >= 0)
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        // A file left by an earlier version may be readable by others; only regular files are
        // ours to change.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::fchmod(fd_, 0600);
    }

    ~PrivateFileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool usable() const { return fd_ >= 0; }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (fd_ < 0) return;
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                give_up(errno);
                return;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    void flush_() override {}  // every line is handed to the system as it comes

  private:
    void give_up(int error) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (report_)
            report_("Cannot write the log file " + path_.string() + ": " + std::strerror(error) +
                    "; logging to standard error only.");
    }

    std::filesystem::path path_;
    Report report_;
    int fd_ = -1;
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
            // Writes straight to the standard error sink: this may run inside a logging call.
            auto warn = [err](const std::string& reason) {
                if (!err->should_log(spdlog::level::warn)) return;
                err->log(spdlog::details::log_msg("tavrin.log", spdlog::level::warn, reason));
                err->flush();
            };
            auto file = std::make_shared<PrivateFileSink>(*options.file, std::move(warn));
            if (file->usable()) {
                file->set_level(options.file_level);
                file->set_formatter(make_formatter());
                sinks.push_back(file);
                floor = std::min(floor, options.file_level);
            }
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
