#pragma once
// A job's hold on its working folder: an exclusive flock on a lock file inside it, so that two
// programs never use one working folder's fixed file names at the same time.
#include <string>

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when the lock is held now; false when another holds it (try again later). Throws the
    // InOutError of a lock file that cannot be opened. The file is opened without following a
    // link.
    bool try_lock(const std::string& workdir);
    // Removes the lock file while it is still held, so that the emptied folder can go.
    void remove_file();
    void release();
    bool held() const { return fd_ >= 0; }

    static constexpr const char* kFileName = "rendavo.lock";

private:
    int fd_ = -1;
    std::string path_;
};
