// What one answer of a transfer means: from what was asked, the status and the
// header fields to one meaning, with the sentence a failure gives the user.
#pragma once

#include <cstdint>
#include <string>

#include "links/curl_handles.h"

namespace tavro {

// What a request asked for, and what the transfer knew of the file then.
struct Asked {
  bool ranged = false;       // a range, else the whole file
  std::int64_t from = 0;     // the first byte asked for
  std::string validator;     // the file's validator as known; sent in If-Range
  std::string fields;        // without a validator: the file's ETag and Last-Modified as first seen
  std::int64_t length = -1;  // the file's length as known; -1 before the first answer
  bool shared = false;       // one of several connections to the file: a refusal ends only this one
};

// An answer as far as its meaning goes.
struct Answer {
  long status = 0;
  ResponseHeaders headers;
  std::int64_t announced = -1;  // the body length it announced; -1 when none
};

// What a whole answer tells of the file.
struct FileFacts {
  std::int64_t length = -1;  // -1 when unknown
  std::int64_t end = -1;     // where this answer's bytes end: the length, or less for a first range
  std::string validator;     // empty when ranges cannot be checked against one
  std::string fields;        // its ETag and Last-Modified as sent, weak or not
  bool servesRanges = false;
};

enum class Meaning {
  whole,      // the file from its first byte: the transfer takes it
  range,      // the range asked for, of the same file
  refused,    // the server wants fewer connections: this one ends, the others carry on
  broke,      // a passing fault: asked again after a pause
  startOver,  // the file is not the one the part file holds: from zero
  failed,     // the job fails with the message
};

struct Judgement {
  Meaning meaning;
  std::string message;   // for refused, broke and failed: the user's sentence
  FileFacts file;        // for whole
  bool encoded = false;  // the body is encoded: it is saved decoded, never fetched as ranges
};

Judgement judgeAnswer(const Asked& asked, const Answer& answer);

// The validator range requests are checked against and resume records keep:
// a strong ETag, else Last-Modified when the server sent no ETag at all; empty
// when there is none.
std::string validatorOf(const ResponseHeaders& headers);

// The message a refused status gives the user.
std::string statusMessage(long status);

}  // namespace tavro
