// File, library and time-stamp utilities. Paths are UTF-8 byte strings; the
// wide twins take UTF-16 paths and convert them. File and directory
// operations answer booleans or the codes 0, -1 (null input), -2 (memory)
// and -3 (the system refused) and never throw; CASFile throws ASException.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/array.h"
#include "common/sstring.h"
#include "common/usstring.h"

namespace ascommon {

FILE* fopenUtf8(const char* path, const char* mode);
FILE* fopenW(const char16_t* path, const char16_t* mode);

// True when the path names an entry (a file or a directory); size, when not
// null, receives the entry's size (left untouched when the path is missing).
bool fileExists(const char* path, uint64_t* size);
bool fileExistsW(const char16_t* path, uint64_t* size);

bool isFile(const char* path);  // exists and is not a directory
bool isFileW(const char16_t* path);

bool deleteFile(const char* path);
bool deleteFileW(const char16_t* path);

bool moveFile(const char* from, const char* to);  // replaces an existing target
bool moveFileW(const char16_t* from, const char16_t* to);

bool copyFile(const char* from, const char* to);  // overwrites an existing target
bool copyFileW(const char16_t* from, const char16_t* to);

// Gives the file at temp, written to replace target, the permissions of
// target; when target does not exist, those of a file created in place
// (read-write for the owner, readable by all). Failures are ignored.
void takePermissions(const char* temp, const char* target);

// Creates a new, empty file (mode 0600) in folder whose name begins with the
// first three characters of prefix, and writes its full path into output
// (at most size bytes; the output is not terminated when the path fills it).
bool getTempFileName(const char* folder, const char* prefix, char* output, uint32_t size);
// Wide twin: size is in UTF-16 units.
bool getTempFileNameW(const char16_t* folder, const char16_t* prefix, char16_t* output, uint32_t size);

int setCurrentDir(const char* path);              // 0 or -3
int getCurrentDir(char* output, uint32_t size);   // 0, -1, -2 or -3

// Appends the full path of every entry that matches the pattern and is not a
// directory: the pattern's folder (up to its last '/') followed by the entry's
// name. The last path element may hold the wildcards '*' and '?'. Answers 0
// (also when nothing matches), -1 for a null pattern, or the array's error
// code when an append fails (the walk stops there).
int32_t listFiles(const char* pattern, CArray<sstring>& files);
int32_t listFilesW(const char16_t* pattern, CArray<usstring>& files);

// Creates a new directory (mode 0700) in folder named from the prefix, its
// path into output: 0 or -3.
int makeTempDirW(const char16_t* folder, const char16_t* prefix, char16_t* output, uint32_t size);
// Removes a directory, with everything below it when recursive: 0 or -3.
int removeDirW(const char16_t* path, bool recursive);

// Run-time libraries.
void* loadLibraryUtf8(const char* path);
void* getProcAddress(void* module, const char* name);
bool freeLibrary(void* module);

// The folder that holds the plug-in's own binary (the object this library is
// linked into): the default of the shared-libraries folder, never the
// working directory. Unset when it cannot be found.
sstring pluginFolder();

// The system's text for the calling thread's last error (of a library load
// or entry lookup when that was the last to fail), into at most size - 2
// characters; the last byte of the buffer is set to 0. Null when none.
char* getLastErrorText(char* buffer, uint32_t size);

// A high-resolution time stamp.
struct STimeStamp {
  int32_t seconds;
  int32_t microseconds;
  int64_t counter;
};

int timeStamp(STimeStamp* stamp);                                          // 0 or -1
int timeDiff(const STimeStamp* later, const STimeStamp* earlier, STimeStamp* result);
int timeAdd(const STimeStamp* a, const STimeStamp* b, STimeStamp* result);
int timeDivide(const STimeStamp* a, int32_t divisor, STimeStamp* result);

// A thin file object over the standard library's stream.
class CASFile {
 public:
  // Throws ASException when an argument is null or the file cannot be opened.
  CASFile(const char* fileName, const char* mode);
  ~CASFile();
  CASFile(const CASFile&) = delete;
  CASFile& operator=(const CASFile&) = delete;

  void close();
  FILE* getHandle() const { return open_ ? stream_ : nullptr; }
  uint64_t size() const { return size_; }
  bool isOpen() const { return open_; }

  size_t write(const void* buffer, size_t elementSize, size_t count);
  size_t read(void* buffer, size_t elementSize, size_t count);
  char* gets(char* buffer, int size);

 private:
  bool open_ = false;
  FILE* stream_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace ascommon
