/*
 * Exercises token storage on real files in a temporary folder, from an absent file through sealed
 * and plain files to damaged ones. A save passes the JSON through the DataProtector to disk, and a
 * load goes the other way, so each test compares the returned JSON, the raw bytes on disk, or
 * both. A refused load must leave the file untouched, because those bytes may still open with the
 * right key. The sample tokens contain the word SECRET, which lets the tests search stored bytes,
 * error texts and logs for leaks.
 */
#include "platform/credential_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/private_files.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;

namespace tavrin {
namespace {

const nlohmann::json kToken = {
    {"access_token", "ya29.a0-SECRET-ACCESS"},
    {"refresh_token", "1//SECRET-REFRESH"},
    {"expires_at", "2026-03-14T09:05:00+00:00"},
};

// Members are built in declaration order: dir comes first because the paths derive from it, and
// file comes last because it takes both path and protector.
class CredentialFiles : public ::testing::Test {
  protected:
    testing::TempDir dir;
    DataProtector protector{dir / "config" / "Tavrin"};
    fs::path path = dir / "data" / "google_token.json";
    CredentialFile file{path, protector};

    // The marker keeps an absent file distinct from an empty one, so a refusal that deleted the
    // file would show up in the comparison.
    std::string bytes() { return read_file_if_exists(path).value_or("<missing>"); }

    // `call` throws a ProtectionError naming the file, and the file is byte for byte as before.
    template <class Call>
    void expect_refused_untouched(Call call, const std::string& what) {
        std::string before = bytes();
        try {
            call();
            // This records a failure without leaving the function, so the byte comparison at the
            // end still runs. An exception of another type is not caught here and fails the test
            // by itself.
            ADD_FAILURE() << "no error";
        } catch (const ProtectionError& e) {
            std::string text = e.what();
            EXPECT_NE(text.find(what), std::string::npos) << text;
            EXPECT_NE(text.find(path.string()), std::string::npos) << text;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        }
        EXPECT_EQ(bytes(), before);
    }
};

TEST_F(CredentialFiles, SavedTokensAreSealedPrivateAndReadBack) {
    EXPECT_EQ(file.load(), std::nullopt);
    file.save(kToken);
    std::string stored = bytes();
    EXPECT_TRUE(DataProtector::is_protected(stored));
    EXPECT_EQ(stored.find("SECRET"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder it made
    EXPECT_EQ(file.load(), kToken);
    // A second protector built on the same folder has to open the file, so the key must come from
    // disk and not from the first object's memory.
    EXPECT_EQ(CredentialFile(path, DataProtector(dir / "config" / "Tavrin")).load(), kToken);
}

TEST_F(CredentialFiles, PlainFileOfAnEarlierInstallIsReadThenSealedOnSave) {
    std::string plain = kToken.dump(2);
    testing::write_file(path, plain);
    EXPECT_EQ(file.load(), kToken);
    EXPECT_EQ(bytes(), plain);  // reading never rewrites
    nlohmann::json refreshed = kToken;
    refreshed["access_token"] = "ya29.SECRET-NEW";
    file.save(refreshed);
    EXPECT_TRUE(DataProtector::is_protected(bytes()));
    EXPECT_EQ(bytes().find("SECRET"), std::string::npos);
    EXPECT_EQ(file.load(), refreshed);
}

TEST_F(CredentialFiles, AnotherKeyIsRefusedAndTheFileKept) {
    file.save(kToken);
    // No step here seals anything with other-config, so that folder has no key of its own when the
    // load is tried.
    CredentialFile elsewhere(path, DataProtector(dir / "other-config"));
    expect_refused_untouched([&] { elsewhere.load(); }, "Sign in again");
    EXPECT_EQ(file.load(), kToken);  // the right key still opens it
}

TEST_F(CredentialFiles, DamagedFilesAreRefusedAndKept) {
    file.save(kToken);
    // Taken before the loop overwrites the file, since two of the cases are cut from these bytes.
    std::string sealed = bytes();
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    } cases[] = {
        {"sealed, cut short", sealed.substr(0, DataProtector::kPrefix.size() + 20), "incomplete"},
        {"sealed, cut at the end", sealed.substr(0, sealed.size() - 5), "cannot be opened"},
        {"plain, cut short", R"({"access_token": "ya29.SECRET-ACC)", "damaged"},
        {"plain, empty", "", "damaged"},
        {"sealed, not JSON inside", protector.protect("SECRET not json"), "damaged"},
    };
    // An empty file counts as damaged, unlike a missing one, which loads as nullopt. Some contents
    // include SECRET, so a parser message that quoted its input would fail the helper's leak
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write_file(path, c.content);
        expect_refused_untouched([&] { file.load(); }, c.message);
    }
}

TEST_F(CredentialFiles, RemoveDeletesAndAMissingFileIsFine) {
    file.save(kToken);
    file.remove();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(file.load(), std::nullopt);
    EXPECT_NO_THROW(file.remove());
}

TEST_F(CredentialFiles, LogsNameTheFileAndNeverItsContent) {
    LogOptions options;
    options.stderr_level = spdlog::level::off;
    options.file = dir / "tavrin.log";
    configure_logging(options);
    file.save(kToken);
    file.load();
    CredentialFile elsewhere(path, DataProtector(dir / "other-config"));
    EXPECT_THROW(elsewhere.load(), ProtectionError);
    // Replaces the sealed file with plain JSON so that the next load logs the "stored in the
    // clear" line.
    testing::write_file(path, kToken.dump());
    file.load();
    file.remove();
    // Log lines may still sit in a buffer, so they are pushed out before the file is read.
    get_logger("tavrin.credentials")->flush();
    // Returns to default options so that later tests do not log into a temporary folder that is
    // about to go away.
    configure_logging(LogOptions{});

    std::ifstream in(*options.file);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Saved google_token.json"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("google_token.json cannot be opened"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("google_token.json was stored in the clear"), std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("Removed google_token.json"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("SECRET"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace tavrin
