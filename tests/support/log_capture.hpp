// Collects what one module logs while the object lives.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "util/log.hpp"

namespace tavrin::testing {

// Attaches an extra sink to a named logger and sets its level for the object's lifetime; the
// destructor removes that sink and puts the old level back. The sink writes into stream_ by
// reference, so stream_ is declared first and outlives it. Text accumulates as "level name:
// message" lines, and reading it clears nothing. Other sinks stay attached and see the changed
// level too.
class LogCapture {
  public:
    explicit LogCapture(std::string_view logger,
                        spdlog::level::level_enum level = spdlog::level::debug)
        : logger_(get_logger(logger)),
          sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
          old_level_(logger_->level()) {
        sink_->set_pattern("%l %n: %v");
        logger_->sinks().push_back(sink_);
        logger_->set_level(level);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(old_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        sink_->flush();
        return stream_.str();
    }

  private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum old_level_;
};

}  // namespace tavrin::testing
