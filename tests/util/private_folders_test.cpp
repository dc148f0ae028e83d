#include "util/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The one folder maker with both rules: what becomes of missing parents, the folder itself and
// an existing loose folder.
TEST(PrivateFolders, ParentsFollowTheirRule) {
    struct Case {
        FolderParents parents;
        mode_t new_parent;
        mode_t existing_leaf;  // a leaf that was there with 0755
    } cases[] = {
        {FolderParents::usual_mode, 0755, 0700},
        {FolderParents::private_mode, 0700, 0755},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        ::umask(022);
        const fs::path leaf = dir / "a" / "b" / "Tavrin";
        EXPECT_FALSE(make_private_dir(leaf, c.parents));
        EXPECT_EQ(mode_of(dir / "a"), c.new_parent);
        EXPECT_EQ(mode_of(dir / "a" / "b"), c.new_parent);
        EXPECT_EQ(mode_of(leaf), 0700u);

        const fs::path loose = dir / "loose";
        ::mkdir(loose.c_str(), 0755);
        EXPECT_FALSE(make_private_dir(loose, c.parents));
        EXPECT_EQ(mode_of(loose), c.existing_leaf);

        std::ofstream(dir / "file") << "x";
        EXPECT_EQ(make_private_dir(dir / "file", c.parents), std::errc::not_a_directory);
        EXPECT_TRUE(make_private_dir(dir / "file" / "below", c.parents));
    }
}

}  // namespace
}  // namespace tavrin
