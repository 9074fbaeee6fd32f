// Fuzzes what a server's answer means: two bytes of status, one byte of what
// was asked (a range, one of several, an announced length), then header lines
// split at line feeds, through the answer rules and the Content-Range reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "downloads/answer_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavro::Meaning;
  if (size < 3) return 0;
  const long status = 100 + (data[0] | (data[1] << 8)) % 500;
  const bool ranged = (data[2] & 1) != 0;
  const tavro::Asked asked{.ranged = ranged,
                           .from = ranged ? 1000 : 0,
                           .validator = (data[2] & 8) != 0 ? "\"v1\"" : "",
                           .fields = "\n",
                           .length = ranged ? 5000 : -1,
                           .shared = (data[2] & 2) != 0};
  tavro::Answer answer{.status = status, .announced = (data[2] & 4) != 0 ? 5000 : -1};
  answer.headers.add("HTTP/1.1 200 OK\r\n");
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    answer.headers.add(line);
    rest.remove_prefix(line.size());
  }
  const tavro::Judgement judgement = tavro::judgeAnswer(asked, answer);
  const tavro::FileFacts& file = judgement.file;
  switch (judgement.meaning) {
    case Meaning::whole:
      // Only a plain request gets the file, and its bytes never end past its length.
      if (ranged || (file.length < 0) != (file.end < 0) || file.end > file.length) std::abort();
      if (judgement.encoded && (file.length != -1 || file.servesRanges)) std::abort();
      break;
    case Meaning::range:
      if (!ranged || status != 206 || judgement.encoded) std::abort();
      break;
    case Meaning::refused:
    case Meaning::broke:
    case Meaning::failed:
      if (judgement.message.empty()) std::abort();
      break;
    case Meaning::startOver:
      if (!ranged) std::abort();
      break;
  }
  return 0;
}
