/*
 * Turns the text of an .env file into key and value pairs in one forward pass. parse_dotenv pulls
 * lines through a small reader that shares its position with the loop for quoted values, so a
 * value can consume further lines, and the position can be put back when its quote never closes.
 * read_dotenv_file feeds it a whole file and logs the problems it collects. Repeated keys stay in
 * the result in file order, so the caller decides which one wins.
 */
#include "config/dotenv.hpp"

#include <fstream>
#include <sstream>

#include "util/log.hpp"
#include "util/text.hpp"

namespace tavrin {
namespace {

constexpr std::string_view kBlank = " \t";

// A key with a blank or a quote inside fails here, so a line such as MY KEY=1 is skipped whole.
bool valid_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A character without a meaning of its own stands for itself, which is how an escaped backslash,
// quote or dollar sign loses its backslash.
char unescape(char c) {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        default: return c;
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(
    std::string_view text, std::vector<DotenvProblem>* problems) {
    // A UTF-8 byte order mark left in place would become part of the first key, and valid_key
    // would reject it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    std::size_t line_number = 0;  // of the line last read
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // This lands one past the end of the text when the last line has no newline, which is why
        // the test above uses >=.
        pos = end + 1;
        ++line_number;
        return true;
    };
    std::string_view line;
    while (next_line(line)) {
        std::string stripped = trim(line, kBlank);
        std::string_view rest = stripped;
        if (rest.empty() || rest.front() == '#') continue;
        if (rest.substr(0, 7) == "export " || rest.substr(0, 7) == "export\t") rest = rest.substr(7);
        // Only the first = splits the line, so A=b=c gives A the value b=c.
        std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = trim(rest.substr(0, eq), kBlank);
        if (!valid_key(key)) continue;
        std::string raw = trim_left(rest.substr(eq + 1), kBlank);
        std::string value;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            const std::size_t opened_at = pos;
            const std::size_t opened_line = line_number;
            std::string buffer = raw.substr(1);
            bool closed = false;
            // A quoted value may continue over the following lines until its closing quote.
            for (;;) {
                for (std::size_t i = 0; i < buffer.size(); ++i) {
                    char c = buffer[i];
                    // A backslash at the very end of a line has nothing to escape and is kept as
                    // it is.
                    if (quote == '"' && c == '\\' && i + 1 < buffer.size()) {
                        value.push_back(unescape(buffer[++i]));
                    } else if (c == quote) {
                        // Whatever follows the closing quote on its line is dropped, so K="a" #
                        // note gives a.
                        closed = true;
                        break;
                    } else {
                        value.push_back(c);
                    }
                }
                if (closed) break;
                std::string_view more;
                if (!next_line(more)) break;
                value.push_back('\n');
                buffer.assign(more);
            }
            if (!closed) {
                // A quote never closed loses only its own key: half a secret is worse than none,
                // and the lines after it are read as lines of their own.
                if (problems) problems->push_back({opened_line, key});
                pos = opened_at;
                line_number = opened_line;
                continue;
            }
        } else {
            std::size_t comment = std::string::npos;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // A # inside a word belongs to the value: a#b stays whole, while a #b gives a.
                if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
                    comment = i;
                    break;
                }
            }
            value = trim_right(std::string_view(raw).substr(0, comment), kBlank);
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> read_dotenv_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::vector<DotenvProblem> problems;
    auto pairs = parse_dotenv(buffer.str(), &problems);
    // The warning names the key and the line but leaves the value out of the log.
    for (const DotenvProblem& p : problems) {
        get_logger("tavrin.config")
            ->warn(
                "{}, line {}: the quote that opens the value of {} is never closed; {} is skipped",
                path.string(), p.line, p.key, p.key);
    }
    return pairs;
}

}  // namespace tavrin
