#pragma once

// Reading and writing JSON files by their UTF-8 paths. Files are opened
// without exclusive sharing; a reader that overlaps a writer can see a
// partial text, which then fails to read like any other invalid text.

#include <cstdint>
#include <string>
#include <string_view>

#include "JsonReader.h"
#include "JsonWriter.h"

enum class JsonFileError : uint8_t {
  None,
  FileOpenFailure,
  // The text could not be written completely, or the file not be closed.
  FileWriteFailure,
};

// "none", "file_open_failure", "file_write_failure".
std::string_view JsonFileErrorName(JsonFileError error);

// Replaces buffer with the file's exact bytes (binary mode). False when the
// file cannot be opened (missing, a directory, access denied), its size
// cannot be obtained, fewer bytes than that size are read, or closing fails.
bool ReadFileBytes(const std::string& utf8Path, std::string& buffer);

// Writes text in text mode, so every line feed reaches the file as CR LF;
// creates the file or truncates it.
JsonFileError WriteTextFile(const std::string& utf8Path, std::string_view text);

// Reads the whole file into buffer and then the record from it. An empty
// file fails.
template <JsonRecordType T>
bool ReadJsonFile(T& record, const std::string& utf8Path, std::string& buffer) {
  return ReadFileBytes(utf8Path, buffer) && !buffer.empty() && ReadJson(buffer, record);
}

template <JsonRecordType T>
JsonFileError WriteJsonFile(const T& record, const std::string& utf8Path, std::string& buffer) {
  WriteJson(record, buffer);
  return WriteTextFile(utf8Path, buffer);
}
