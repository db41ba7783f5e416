#include "orvelrtda/rtda_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nsEmlModules {

namespace {

bool plainName(const char* name) {
  return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// A folder that only this user may change.
bool privateFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openFolder(int at, const char* path) {
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

FILE* openPrivateLog(const char* folder, const char* name, char* path, size_t pathSize) {
  const char* base = folder && *folder ? folder : ".";
  std::snprintf(path, pathSize, "%s/%s", base, name ? name : "");
  if (!plainName(name)) return nullptr;
  int dir = openFolder(AT_FDCWD, base);
  struct stat info {};
  if (dir < 0 || fstat(dir, &info) != 0) {
    if (dir >= 0) close(dir);
    return nullptr;
  }
  if (!privateFolder(info)) {
    char sub[64];
    std::snprintf(sub, sizeof sub, "orvel-rtda-%u", static_cast<unsigned>(geteuid()));
    if (mkdirat(dir, sub, 0700) != 0 && errno != EEXIST) {
      close(dir);
      return nullptr;
    }
    const int inner = openFolder(dir, sub);
    close(dir);
    dir = inner;
    if (dir < 0 || fstat(dir, &info) != 0 || !privateFolder(info) || (info.st_mode & 0077) != 0) {
      if (dir >= 0) close(dir);
      return nullptr;
    }
    std::snprintf(path, pathSize, "%s/%s/%s", base, sub, name);
  }
  const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  close(dir);
  if (fd < 0) return nullptr;
  // A file that was there before keeps its mode: make it private too.
  // Only a regular file of this user is truncated (O_NONBLOCK: a pipe in
  // its place cannot hold the open).
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
      ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

}  // namespace nsEmlModules
