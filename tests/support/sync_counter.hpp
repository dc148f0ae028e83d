// Counts the disk syncs SQLite asks for: while a SyncCounter lives, connections opened in this
// process go through a file system layer that is the default one with its sync counted.
#pragma once

#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace tavrin::testing {

class SyncCounter {
  public:
    SyncCounter() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "tavrin-sync-counter";
        vfs_.pAppData = this;
        vfs_.xOpen = &SyncCounter::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    // Syncs since the counter began or was last taken, and starts again from zero.
    int take() { return syncs_.exchange(0); }

  private:
    static SyncCounter*& current() {
        static SyncCounter* counter = nullptr;
        return counter;
    }
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<SyncCounter*>(vfs->pAppData);
        const int rc = self->real_->xOpen(self->real_, name, file, flags, out_flags);
        if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
        // The files of the default layer share a few method tables (the database, its journal
        // and log may differ); each gets a copy that differs in xSync.
        current() = self;
        for (Hook& hook : self->hooks_) {
            if (hook.real == nullptr) {
                hook.real = file->pMethods;
                hook.copy = *file->pMethods;
                hook.copy.xSync = &SyncCounter::sync;
            }
            if (hook.real == file->pMethods) {
                file->pMethods = &hook.copy;
                break;
            }
        }
        return rc;
    }
    static int sync(sqlite3_file* file, int flags) {
        SyncCounter* self = current();
        ++self->syncs_;
        for (const Hook& hook : self->hooks_)
            if (file->pMethods == &hook.copy) return hook.real->xSync(file, flags);
        return SQLITE_IOERR_FSYNC;
    }

    struct Hook {
        const sqlite3_io_methods* real = nullptr;
        sqlite3_io_methods copy{};
    };
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    Hook hooks_[4];
    std::atomic<int> syncs_{0};
};

}  // namespace tavrin::testing
