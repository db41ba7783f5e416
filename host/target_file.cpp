#include "host/target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvelhost {

namespace fs = std::filesystem;

std::string systemError(int error) { return std::error_code(error, std::generic_category()).message(); }

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  identity.exists = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  identity.owner = status.st_uid;
  identity.group = status.st_gid;
  identity.mode = status.st_mode;
  return identity;
}

bool sameFile(const FileIdentity& before, const FileIdentity& now) {
  if (!before.exists || !now.exists) return before.exists == now.exists;
  return before.device == now.device && before.inode == now.inode && before.size == now.size &&
         before.modified.tv_sec == now.modified.tv_sec && before.modified.tv_nsec == now.modified.tv_nsec;
}

bool identityAt(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    identity = identityOf(status);
    return true;
  }
  identity = FileIdentity{};
  return errno == ENOENT;
}

bool makeTargetFolder(const fs::path& base, const fs::path& target, std::string& error) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  const fs::path top = base.empty() ? folder : base;
  fs::create_directories(top, ec);
  if (ec) {
    error = "cannot create a file in " + folder.native() + ": " + ec.message();
    return false;
  }
  if (base.empty()) return true;
  // Below the output folder each step is looked at itself, not through a link.
  fs::path at = base;
  for (const fs::path& part : folder.lexically_relative(base)) {
    if (part == ".") continue;
    at /= part;
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) {
      if (errno != ENOENT || (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)) {
        error = "cannot create a file in " + folder.native() + ": " + systemError(errno);
        return false;
      }
      if (::lstat(at.c_str(), &status) != 0) {
        error = "cannot create a file in " + folder.native() + ": " + systemError(errno);
        return false;
      }
    }
    if (S_ISLNK(status.st_mode)) {
      error = "cannot create a file in " + folder.native() + ": " + at.native() +
              " is a symbolic link (nothing is written through a link in an output folder)";
      return false;
    }
    if (!S_ISDIR(status.st_mode)) {
      error = "cannot create a file in " + folder.native() + ": " + systemError(ENOTDIR);
      return false;
    }
  }
  return true;
}

CTempFile::~CTempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool CTempFile::create(const fs::path& folder) {
  std::string name = (folder / (std::string(kScanTempPrefix) + "XXXXXX")).native();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = std::move(name);
  return true;
}

bool CTempFile::write(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CTempFile::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool CTempFile::takeOwnerAndMode(const FileIdentity& model, bool keepOwner, std::string& error) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat now {};
  if (fd < 0 || ::fstat(fd, &now) != 0) {
    error = systemError(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  mode_t mode = model.mode & 07777;
  if (keepOwner) {
    if ((now.st_uid != model.owner || now.st_gid != model.group) && ::fchown(fd, model.owner, model.group) != 0) {
      error = "cannot keep its owner (user " + std::to_string(model.owner) + ", group " + std::to_string(model.group) +
              "): " + systemError(errno);
      ::close(fd);
      return false;
    }
  } else {
    if (now.st_uid != model.owner) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != model.group) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (::fchmod(fd, mode) != 0) {
    error = systemError(errno);
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool CTempFile::moveTo(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  path_.clear();
  return true;
}

}  // namespace orvelhost
