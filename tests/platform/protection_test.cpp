/*
 * Checks sealing and opening of strings with a key kept in a file, and how that key file is
 * created, guarded and found. Sealing makes the key when there is none, while opening only reads
 * it, and content without the prefix passes through unchanged. Most failures are provoked by
 * editing the sealed text or the key file, then matching a phrase of the ProtectionError. The last
 * two tests cover threads racing to create the key and the per-user folder taken from the
 * environment.
 */
#include "platform/protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/folders.hpp"
#include "util/private_files.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

// The mask keeps the setuid, setgid and sticky bits too, so a match with 0600 also rules those
// out. If stat fails, the expectation is recorded and the zeroed struct yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// `what` is in the error `call` throws.
template <class Call>
void expect_protection_error(Call call, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << "no error; expected one mentioning: " << what;
    } catch (const ProtectionError& e) {
        EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
}

// The fixture only names the key folder and does not create it, so tests can check when it first
// appears.
class Protection : public ::testing::Test {
  protected:
    testing::TempDir dir;
    fs::path key_dir = dir / "config" / "Tavrin";
    DataProtector protector{key_dir};
};

TEST_F(Protection, RoundTrip) {
    // The explicit length 9 counts six letters and three further bytes; without it the string
    // would end at the NUL.
    const std::string cases[] = {
        "",
        "x",
        R"({"access_token":"ya29.secret","refresh_token":"1//refresh"})",
        std::string("binary\0\xff\x01", 9),
        std::string(100000, 'q'),
    };
    for (const auto& plain : cases) {
        SCOPED_TRACE(plain.size());
        std::string sealed = protector.protect(plain);
        EXPECT_TRUE(sealed.starts_with(DataProtector::kPrefix));
        EXPECT_TRUE(DataProtector::is_protected(sealed));
        // Short inputs are skipped because the empty string is found in any text and a lone "x"
        // can turn up in sealed bytes by chance.
        if (plain.size() > 4) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        EXPECT_EQ(protector.unprotect(sealed), plain);
        EXPECT_NE(protector.protect(plain), sealed);  // a fresh nonce every time
    }
}

TEST_F(Protection, PlainContentFromEarlierInstallsIsReadAsItIs) {
    // Parts of the marker, such as "TAVRIN-PROTECTED" with nothing after it, do not count as the
    // prefix and are returned as plain text.
    const std::string cases[] = {R"({"token":"abc"})", "", "TAVRIN", "TAVRIN-PROTECTED",
                                 "plain text\n"};
    for (const auto& plain : cases) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(DataProtector::is_protected(plain));
        EXPECT_EQ(protector.unprotect(plain), plain);
    }
    EXPECT_FALSE(fs::exists(key_dir)) << "reading plain content makes no key";
}

TEST_F(Protection, KeyIsMadeOnFirstUseAndPrivate) {
    ::umask(0);
    // With a umask of 0 the system removes no permission bits, so the private modes checked below
    // must be set by the protector itself.
    protector.protect("secret");
    ASSERT_TRUE(fs::exists(protector.key_file()));
    EXPECT_EQ(protector.key_file(), key_dir / "protection.key");
    EXPECT_EQ(fs::file_size(protector.key_file()), 32u);
    EXPECT_EQ(mode_of(protector.key_file()), 0600u);
    EXPECT_EQ(mode_of(key_dir), 0700u);
    // Later uses keep the same key.
    auto key = read_file_if_exists(protector.key_file());
    DataProtector again(key_dir);
    EXPECT_EQ(again.unprotect(protector.protect("secret")), "secret");
    EXPECT_EQ(read_file_if_exists(protector.key_file()), key);
}

TEST_F(Protection, OpenedKeyFolderIsNarrowedWhenTheKeyIsMade) {
    ::umask(022);
    // The folder exists beforehand with mode 0755, so creating it privately is not enough: protect
    // has to tighten one that is already there.
    fs::create_directories(key_dir);
    ::chmod(key_dir.c_str(), 0755);
    protector.protect("secret");
    EXPECT_EQ(mode_of(key_dir), 0700u);
}

TEST_F(Protection, AnotherKeyIsAClearError) {
    std::string sealed = protector.protect("secret");
    DataProtector other(dir / "elsewhere");
    // Gives the second folder a real key first. Otherwise the failure would be about a missing key
    // and not a wrong one.
    other.protect("its own key");
    expect_protection_error([&] { other.unprotect(sealed); }, "Sign in again");
    expect_protection_error([&] { other.unprotect(sealed); }, "cannot be opened with your key");
}

TEST_F(Protection, DamagedOrForeignContentIsAClearError) {
    std::string sealed = protector.protect("secret value");
    std::string flipped = sealed;
    // Flips the lowest bit of the last byte and keeps the length, so only an integrity check can
    // notice the change.
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    // The cases separate two stages: text too short to hold a sealed value is "incomplete", while
    // text that lacks just its last byte is long enough to try and fails on opening. The version
    // case swaps the prefix and keeps the rest.
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    } cases[] = {
        {"prefix only", std::string(DataProtector::kPrefix), "incomplete"},
        {"cut short", sealed.substr(0, DataProtector::kPrefix.size() + 30), "incomplete"},
        {"cut at the end", sealed.substr(0, sealed.size() - 1), "cannot be opened with your key"},
        {"one bit changed", flipped, "cannot be opened with your key"},
        {"newer version", "TAVRIN-PROTECTED-2\n" + sealed.substr(DataProtector::kPrefix.size()),
         "newer version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_protection_error([&] { protector.unprotect(c.content); }, c.message);
    }
}

TEST_F(Protection, MissingKeyIsAClearErrorAndNoNewKeyIsMadeByReading) {
    std::string sealed = protector.protect("secret");
    fs::remove(protector.key_file());
    // Making a new key here could not open the old data and would hide the real cause, so reading
    // must report the loss instead.
    expect_protection_error([&] { protector.unprotect(sealed); }, "is missing");
    EXPECT_FALSE(fs::exists(protector.key_file()));
}

TEST_F(Protection, KeyFileOfTheWrongSizeIsNeverReplaced) {
    std::string sealed = protector.protect("secret");
    // Empty, one byte short and one byte long, around the required 32. Overwriting such a file
    // could destroy what is left of a key that existing data depends on.
    const std::string contents[] = {"", std::string(31, 'k'), std::string(33, 'k')};
    for (const auto& content : contents) {
        SCOPED_TRACE(content.size());
        testing::write_file(protector.key_file(), content);
        expect_protection_error([&] { protector.protect("new secret"); }, "instead of 32");
        expect_protection_error([&] { protector.unprotect(sealed); }, "was left as it is");
        EXPECT_EQ(read_file_if_exists(protector.key_file()), content);
    }
    // Puts a folder where the key file belongs, which must be reported and not treated as an
    // absent key.
    fs::remove(protector.key_file());
    fs::create_directory(protector.key_file());
    expect_protection_error([&] { protector.protect("new secret"); }, "not a regular file");
}

TEST_F(Protection, SimultaneousFirstUsesShareOneKey) {
    constexpr int kThreads = 8;
    std::mutex m;
    std::condition_variable go;
    bool ready = false;
    // Sized before the threads start, so each thread writes to its own slot without a lock and no
    // element moves.
    std::vector<std::string> sealed(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock lock(m);
                // The predicate covers threads that reach the wait after notify_all: they see
                // ready already set and go straight on.
                go.wait(lock, [&] { return ready; });
            }
            try {
                // Each thread builds its own protector, so agreement on one key can only come
                // through the key folder.
                sealed[i] = DataProtector(key_dir).protect("secret " + std::to_string(i));
            } catch (const std::exception& e) {
                // An exception leaving a thread function would end the process, so its text is
                // kept and checked after the join.
                errors[i] = e.what();
            }
        });
    }
    {
        std::lock_guard lock(m);
        ready = true;
    }
    go.notify_all();
    for (auto& t : threads)
        t.join();

    DataProtector reader(key_dir);
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(reader.unprotect(sealed[i]), "secret " + std::to_string(i));
    }
    // One key file and no temporary file left over.
    std::vector<fs::path> entries(fs::directory_iterator(key_dir), fs::directory_iterator{});
    // Fatal on mismatch, because the next line indexes the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename(), "protection.key");
}

TEST_F(Protection, CurrentUserKeyLivesInTheConfigFolder) {
    // Redirects HOME as well, so the fallback cases below resolve inside the temporary folder and
    // not in the real user's home.
    testing::ScopedEnv home("HOME", (dir / "home").c_str());
    {
        testing::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
        EXPECT_EQ(user_config_dir(), dir / "xdg" / "Tavrin");
        EXPECT_EQ(unprotect(protect("secret")), "secret");
        EXPECT_TRUE(fs::exists(dir / "xdg" / "Tavrin" / "protection.key"));
    }
    // An unset, empty or relative XDG_CONFIG_HOME is passed over, and the folder falls back to
    // .config under HOME.
    const char* ignored[] = {nullptr, "", "relative/config"};
    for (const char* value : ignored) {
        SCOPED_TRACE(value ? value : "(unset)");
        testing::ScopedEnv xdg("XDG_CONFIG_HOME", value);
        EXPECT_EQ(user_config_dir(), dir / "home" / ".config" / "Tavrin");
    }
}

}  // namespace
}  // namespace tavrin
