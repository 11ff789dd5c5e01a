// The library reads an +init= file line by line up to "<section>", then joins
// the lines of the section, each stripped of its "#" comment and of the blanks
// and ";" at its ends, with a blank between, up to the next "<". Every line it
// adds, it looks for that "<" through all it has joined so far, so a section
// of many lines costs it their number times its length; then it collapses the
// blanks, joins "a = b" into "a=b", and splits the text into tokens at blanks,
// at a cost that grows with the square of their number. None of it can be
// interrupted.
//
// PROJ 6 reads the file in pieces of up to 999 bytes, each ending after a
// newline or where the 999 bytes end. PROJ 7 and later end a line at "\n",
// "\r" or "\r\n" and read no line of 1,000 characters or more: before the
// section such a line makes the file unreadable, inside it the section ends
// there.
#include "pj_initfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "os.h"
#include "pj_failure.h"
#include "pj_interrupt.h"
#include "proj_quirks.h"

namespace pjclassic {

namespace {

// The bounds, each where it alone takes the library 1.1 s or more to read on
// an idle machine (releases 6.3.2 to 9.8.1; bench/initfile.R,
// bench/results/initfile.csv): the lines and bytes before the section (PROJ 6
// pays about ten times as much for a line, a third as much for a byte), the
// bytes it goes over looking for the section's end, and the section's tokens.
#if !CARTEX_PROJ_CLASSIC_FILES
const long long kMaxLinesBefore = 48000000;
const long long kMaxBytesBefore = 768LL << 20;
#else
const long long kMaxLinesBefore = 4000000;
const long long kMaxBytesBefore = 2560LL << 20;
#endif
const long long kMaxSectionScan = 120000000000LL;
const long long kMaxSectionTokens = 30000;

const size_t kBlockBytes = 64 << 10;
#if !CARTEX_PROJ_CLASSIC_FILES
const size_t kMaxLineLength = 1000;
#else
const size_t kPieceBytes = 999;
#endif

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// White space as the library's isspace() sees it in the C locale; other bytes
// are text.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the library strips from both ends of a line.
bool isFiller(char c) { return isSpace(c) || c == ';'; }

// The file's lines as the linked release cuts them, in blocks read with
// Ctrl-C watched between them.
class LineReader {
 public:
  enum Result { kLine, kTooLong, kEnd, kFailed };

  explicit LineReader(FILE* file) : file_(file), block_(new char[kBlockBytes]) {}

  // The next line, with its end for PROJ 6 (the piece as read) and without
  // it later.
  Result next(std::string* line) {
    line->clear();
    for (;;) {
      if (!available()) return failed_ ? kFailed : line->empty() ? kEnd : ended(kLine);
      const char* begin = block_.get() + position_;
#if !CARTEX_PROJ_CLASSIC_FILES
      const size_t room = std::min(count_ - position_, kMaxLineLength - line->size());
      const char* end = find(begin, begin + room, '\n');
      end = find(begin, end, '\r');
      take(begin, end, line);
      if (end < begin + room) {
        const char ending = *end;
        skip(1);
        if (ending == '\r' && available() && block_[position_] == '\n') skip(1);
        return ended(kLine);
      }
      if (line->size() == kMaxLineLength) return kTooLong;
#else
      const size_t room = std::min(count_ - position_, kPieceBytes - line->size());
      const char* end = find(begin, begin + room, '\n');
      take(begin, end < begin + room ? end + 1 : end, line);
      if (end < begin + room || line->size() == kPieceBytes) return ended(kLine);
#endif
    }
  }

  long long lines() const { return lines_; }
  long long bytes() const { return bytes_; }

 private:
  Result ended(Result result) {
    ++lines_;
    return result;
  }

  // The first c in [begin, end), or end.
  static const char* find(const char* begin, const char* end, char c) {
    const void* found = std::memchr(begin, c, end - begin);
    return found != nullptr ? static_cast<const char*>(found) : end;
  }

  // Appends [begin, end) of the block to line and moves past it.
  void take(const char* begin, const char* end, std::string* line) {
    line->append(begin, end);
    skip(static_cast<size_t>(end - begin));
  }

  void skip(size_t count) {
    position_ += count;
    bytes_ += static_cast<long long>(count);
  }

  // Whether a byte is at hand, reading the next block when needed.
  bool available() {
    if (position_ < count_) return true;
    if (at_end_ || failed_) return false;
    if (interruptPending()) {
      failed_ = true;
      return false;
    }
    count_ = std::fread(block_.get(), 1, kBlockBytes, file_);
    position_ = 0;
    if (count_ < kBlockBytes) {
      at_end_ = true;
      failed_ = std::ferror(file_) != 0;
    }
    return count_ > 0;
  }

  FILE* file_;
  std::unique_ptr<char[]> block_;
  size_t count_ = 0;
  size_t position_ = 0;
  long long lines_ = 0;
  long long bytes_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

// The line as the library keeps it: up to a NUL or "#", without the blanks
// and ";" at its ends.
void chomp(std::string* line) {
  size_t last = line->size();
  for (const char end : {'\0', '#'}) {
    const void* found = std::memchr(line->data(), end, last);
    if (found != nullptr) last = static_cast<const char*>(found) - line->data();
  }
  while (last > 0 && isFiller((*line)[last - 1])) --last;
  size_t first = 0;
  while (first < last && isFiller((*line)[first])) ++first;
  line->erase(last);
  line->erase(0, first);
}

// The section's text as the library collapses it: runs of blanks and ";" one
// space, a "+" that opens a token dropped, the spaces next to "=" and ","
// dropped, a value opened by a quote right after "=" kept whole up to its
// closing quote ("" within it).
std::string shrunk(std::string text) {
  chomp(&text);
  std::string collapsed;
  bool blank = false;
  bool quoted = false;
  for (size_t j = 0; j < text.size(); ++j) {
    char c = text[j];
    if (quoted) {
      if (c == '"' && j + 1 < text.size() && text[j + 1] == '"') {
        collapsed += c;
        ++j;
      } else if (c == '"') {
        quoted = false;
      }
      collapsed += text[j];
      continue;
    }
    if (c == '+' && (collapsed.empty() || blank)) c = ' ';
    if (c == '"' && !collapsed.empty() && collapsed.back() == '=') {
      quoted = true;
      blank = false;
      collapsed += c;
    } else if (isFiller(c)) {
      if (!blank && !collapsed.empty()) collapsed += ' ';
      blank = true;
    } else {
      blank = false;
      collapsed += c;
    }
  }
  std::string joined;
  for (const char c : collapsed) {
    if (!joined.empty() && (c == '=' || c == ',') && joined.back() == ' ') {
      joined.back() = c;
    } else if (!(c == ' ' && !joined.empty() && (joined.back() == '=' || joined.back() == ','))) {
      joined += c;
    }
  }
  return joined;
}

// How many tokens the library makes of text (as shrunk() gives it), adding
// each that names grids ("nadgrids=...", "geoidgrids=...") to *grids, a line
// each, unless that is null: split at white space, without the "+" that
// opens one. Its splitter means to take a value quoted after "=" whole, but
// reads the opening quote as the closing one, so "a b" still splits (only a
// value opened by "" runs on past a blank), as it does here.
long long splitTokens(const std::string& text, std::string* grids) {
  long long count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const size_t start = i;
    for (bool quoted = false; i < text.size(); ++i) {
      if (quoted) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else if (text[i] == '"') {
          quoted = false;
        }
      } else if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '"') {
        quoted = true;
      } else if (isSpace(text[i])) {
        break;
      }
    }
    if (grids != nullptr &&
        (text.compare(start, 9, "nadgrids=") == 0 || text.compare(start, 11, "geoidgrids=") == 0)) {
      grids->append(text, start, i - start) += '\n';
    }
  }
  return count;
}

bool startsSection(const std::string& line, const std::string& section) {
  const size_t n = section.size();
  return line.size() >= n + 2 && line[0] == '<' && line[n + 1] == '>' &&
         line.compare(1, n, section) == 0;
}

// Reads the section as initSectionFits does, keeping its grid tokens in
// *grids (as initSectionGrids gives them) unless that is null; false where
// initSectionFits is, noting why when note is set.
bool readSection(const std::string& path, const std::string& section, bool note,
                 std::string* grids) {
  const auto fail = [note](const std::string& why) {
    if (note) noteFailure(why);
  };
  // Made only on the way to a refusal.
  const auto where = [&path, &section]() { return "section <" + section + "> of '" + path + "'"; };
  std::unique_ptr<FILE, FileCloser> file(os::openRegularFile(path.c_str(), "rb"));
  if (!file) {
    fail("the init file '" + path + "' cannot be opened as a regular file");
    return false;
  }
  LineReader reader(file.get());
  std::string line;
  do {
    if (reader.lines() >= kMaxLinesBefore || reader.bytes() >= kMaxBytesBefore) {
      fail("the " + where() + " lies past the bounds of " + std::to_string(kMaxLinesBefore) +
           " lines or " + std::to_string(kMaxBytesBefore) + " bytes before it");
      return false;
    }
    // Each of these the library refuses too.
    switch (reader.next(&line)) {
      case LineReader::kLine: break;
      case LineReader::kTooLong:
        fail("a line of 1000 characters or more comes before the " + where() +
             ", which makes the file unreadable to the library");
        return false;
      case LineReader::kEnd: fail("no " + where()); return false;
      case LineReader::kFailed: fail("reading the " + where() + " failed or was interrupted"); return false;
    }
    chomp(&line);
  } while (!startsSection(line, section));

  std::string text = line.substr(section.size() + 2);
  long long scanned = 0;
  size_t end = text.find('<');
  while (end == std::string::npos) {
    const LineReader::Result read = reader.next(&line);
    if (read == LineReader::kFailed) {
      fail("reading the " + where() + " failed or was interrupted");
      return false;
    }
    if (read != LineReader::kLine) break;  // the section ends with the file or a long line
    scanned += static_cast<long long>(text.size());
    if (scanned >= kMaxSectionScan) {
      fail("the end of the " + where() + " lies past the bound of " +
           std::to_string(kMaxSectionScan) + " bytes the library would look through");
      return false;
    }
    chomp(&line);
    const size_t from = text.size();
    text += ' ';
    text += line;
    end = text.find('<', from);
  }
  if (end != std::string::npos) text.erase(end);
  const long long count = splitTokens(shrunk(text), grids);
  if (count >= kMaxSectionTokens) {
    fail("the " + where() + " holds " + std::to_string(count) + " tokens, past the bound of " +
         std::to_string(kMaxSectionTokens));
    return false;
  }
  return true;
}

}  // namespace

bool initSectionFits(const std::string& path, const std::string& section) {
  return readSection(path, section, true, nullptr);
}

std::string initSectionGrids(const std::string& path, const std::string& section) {
  std::string grids;
  if (!readSection(path, section, false, &grids)) grids.clear();
  return grids;
}

}  // namespace pjclassic
