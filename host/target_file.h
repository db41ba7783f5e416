// How orvel-scan replaces a message file with the written message: a hidden
// new file beside the target (".orvel-scan-XXXXXX", mode 0600) that takes
// the place of the target in one rename. The new file gets the owner, group
// and mode of the file it replaces; it replaces it only while the target is
// still the file it was when the scan began.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orvelhost {

// The prefix of the scanner's temporary files: hidden, so that a folder scan
// passes over one left by a crash, and named for the program.
inline constexpr const char kScanTempPrefix[] = ".orvel-scan-";

// The system's text for an error number.
std::string systemError(int error);

// What tells a file from another one, and from itself after a change.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
FileIdentity identityOf(const struct stat& status);
// The same file, unchanged: same inode, size and modification time (or
// missing both times).
bool sameFile(const FileIdentity& before, const FileIdentity& now);
// The identity of path itself (a link is not followed); exists is false when
// there is nothing there. False with errno on any other failure.
bool identityAt(const std::string& path, FileIdentity& identity);

// Makes the folders of target below base (an output folder), refusing a
// symbolic link on the way: nothing is written through a link in an output
// folder. An empty base makes target's folder as it is named. False with the
// reason.
bool makeTargetFolder(const std::filesystem::path& base, const std::filesystem::path& target, std::string& error);

class CTempFile {
 public:
  CTempFile() = default;
  ~CTempFile();
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  // A new file in folder, open for writing; false with errno.
  bool create(const std::filesystem::path& folder);
  const std::string& path() const { return path_; }
  // Appends bytes; false with errno.
  bool write(const char* data, size_t size);
  // Closes the file written; false with errno.
  bool close();

  // Gives the file (as it now is at its path: another program may have
  // replaced it there) the owner and group of model when keepOwner, and
  // model's mode; without keepOwner the file stays the running user's, and
  // the set-user-id and set-group-id bits go unless owner or group are
  // model's already. False with the reason when the owner cannot be kept.
  bool takeOwnerAndMode(const FileIdentity& model, bool keepOwner, std::string& error);
  // Moves the file onto target; false with errno.
  bool moveTo(const std::string& target);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace orvelhost
