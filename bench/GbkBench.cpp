// How fast text becomes GBK: GbkFromUnicode on a request-sized text (16384 characters) of ASCII
// markup, Chinese and a few characters that code page 936 lacks, and Gbk on the same text as
// UTF-8, as the handlers and the log convert theirs. Prints the first call (which may make the
// conversion's table) and the median of the rounds that follow, in microseconds per text and
// nanoseconds per character.
//
//   vireo_gbk_bench [--rounds N]

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::u16string SampleText() {
  const std::u16string piece =
      u"<DoorRequest type=\"IssueCard\"><b>R001</b><c>00</c><f>张三李四</f><g>2008-05-01</g>"
      u"<x>\u00AD\u200B\U0001F600\u0E01</x></DoorRequest>";
  std::u16string text;
  while (text.size() + piece.size() <= 16384) text += piece;
  return text;
}

void Report(const char* name, std::size_t characters, int rounds,
            const std::function<std::size_t()>& convert) {
  std::size_t sink = 0;
  const double first = Microseconds([&] { sink += convert(); });
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(Microseconds([&] { sink += convert(); }));
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  const double median = times[times.size() / 2];
  std::printf("%-16s first %9.1f us   median %8.1f us   %6.2f ns/char   (%zu)\n", name, first,
              median, 1000 * median / static_cast<double>(characters), sink % 10);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));
  }
  const std::u16string text = SampleText();
  const std::string utf8 = vireo::Utf8FromUnicode(text);
  Report("GbkFromUnicode", text.size(), rounds, [&] { return vireo::GbkFromUnicode(text).size(); });
  Report("Gbk (UTF-8)", text.size(), rounds, [&] { return vireo::Gbk(utf8).size(); });
  return 0;
}
