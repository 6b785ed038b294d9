// Rows 34 to 37: pages turned upright by their text.
//   34  A corpus of 300 dpi A4 pages with text (letters, forms, two-column
//       articles, a photo with its caption; black and white, grey and colour)
//       in each of the four turns: at least 98 % are found sure and with the
//       turn that puts them upright.
//   35  No sure answer is wrong.
//   36  Pages without text (blank sheets, a full-page photo, a sketch), in
//       each turn, are all left alone (not sure).
//   37  The time per page on a worker that keeps the detection's data, at
//       most 0.5x the median time of `tesseract page.png - --psm 0` on the
//       same pages (which loads its data each time).
//
//   bench_upright [--reps N] [--pages N]

#include "bench/BenchSupport.h"
#include "bench/UprightCorpus.h"

#include "imaging/PixelTurn.h"
#include "ocr/PageOrientation.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

struct Answer {
  QString page;
  int lies = 0;      // the sheet's clockwise turn
  int expected = 0;  // the turn that puts it upright
  ocr::PageOrientation found;
  double ms = 0;
  bool hasText = true;
};

QImage lying(const QImage& page, int degrees) {
  switch (degrees) {
    case 90:
      return turnedPicture(page, PageTurn::Right);
    case 180:
      return turnedPicture(page, PageTurn::Half);
    case 270:
      return turnedPicture(page, PageTurn::Left);
    default:
      return page;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::setUpEnvironment();
  QApplication app(argc, argv);
  bench::nameApplication();
  const int reps = std::max(1, bench::option(argc, argv, "--reps", QStringLiteral("3")).toInt());
  const int textPages = std::max(60, bench::option(argc, argv, "--pages", QStringLiteral("60")).toInt());

  const auto painted = bench::Clock::now();
  const std::vector<bench::UprightPage> corpus = bench::uprightCorpus(textPages);
  std::printf("upright: %zu pages painted in %s\n", corpus.size(),
              qPrintable(bench::ms(bench::millisecondsSince(painted))));

  // On a worker of its own, as the scan job's page worker runs it: the
  // first page pays for loading the data.
  std::vector<Answer> answers;
  double firstMs = 0;
  std::thread worker([&] {
    bool first = true;
    for (const bench::UprightPage& page : corpus)
      for (int lies : {0, 90, 180, 270}) {
        const QImage picture = lying(page.picture, lies);
        const auto start = bench::Clock::now();
        Answer answer{page.name, lies, (360 - lies) % 360, ocr::pageOrientation(picture, 300), 0, page.hasText};
        answer.ms = bench::millisecondsSince(start);
        if (!answer.found.error.isEmpty()) bench::fail(answer.found.error);
        if (first) firstMs = answer.ms;
        first = false;
        answers.push_back(answer);
      }
  });
  worker.join();

  int text = 0, upright = 0, wrong = 0, unsure = 0, plain = 0, leftAlone = 0;
  float lowestRight = 1e9f, highestWrong = 0, highestPlain = 0;
  std::vector<double> times;
  for (size_t i = 1; i < answers.size(); ++i) times.push_back(answers[i].ms);
  for (const Answer& a : answers) {
    const bool right = a.found.degrees == a.expected;
    if (a.hasText) {
      ++text;
      if (right) lowestRight = std::min(lowestRight, a.found.confidence);
      if (!right) highestWrong = std::max(highestWrong, a.found.confidence);
      if (a.found.sure && right) ++upright;
      if (a.found.sure && !right) ++wrong;
      if (!a.found.sure) ++unsure;
    } else {
      ++plain;
      highestPlain = std::max(highestPlain, a.found.confidence);
      if (!a.found.sure) ++leftAlone;
    }
    if (!a.found.sure || !right || !a.hasText)
      std::printf("upright:   %-40s lies %3d: found %3d, confidence %6.2f%s\n", qPrintable(a.page), a.lies,
                  a.found.degrees, a.found.confidence, a.found.sure ? " (sure)" : "");
  }
  std::printf(
      "upright: confidence of the lowest right answer %.2f, of the highest wrong one %.2f, "
      "of the highest page without text %.2f; sure from %.2f\n",
      lowestRight, highestWrong, highestPlain, ocr::kSureOrientation);
  const double share = 100.0 * upright / std::max(1, text);
  bench::printRow({"34",
                   QStringLiteral("%1 text pages x 4 turns (letters, forms, columns, photo+caption; B&W/grey/colour)")
                       .arg(text / 4),
                   QStringLiteral("%1/%2 upright (%3 %), %4 left as they came")
                       .arg(upright)
                       .arg(text)
                       .arg(share, 0, 'f', 1)
                       .arg(unsure),
                   QStringLiteral("-"), QStringLiteral("-"), QStringLiteral(">= 98 %"), share >= 98.0});
  bench::printRow({"35", QStringLiteral("sure answers that turned a page wrong"), QString::number(wrong),
                   QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("0"), wrong == 0});
  bench::printRow({"36", QStringLiteral("pages without text (blank, photo, sketch) x 4 turns left alone"),
                   QStringLiteral("%1/%2").arg(leftAlone).arg(plain), QStringLiteral("-"), QStringLiteral("-"),
                   QStringLiteral("all"), leftAlone == plain});

  // The command on the same pages, from PNG files as it reads them: a
  // letter, a form, two columns and a photo page, upside down.
  const QString folder = bench::makeFolder(QStringLiteral("upright"));
  std::vector<double> ours, command;
  for (int i = 0; i < 4 && i < static_cast<int>(corpus.size()); ++i) {
    const QImage page = lying(corpus[static_cast<size_t>(i)].picture, 180);
    const QString path = folder + QStringLiteral("/page%1.png").arg(i);
    if (!page.save(path)) bench::fail(QStringLiteral("can't write ") + path);
    for (int r = 0; r < reps; ++r)
      command.push_back(bench::runCommandMs(
          {QStringLiteral("tesseract"), path, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("0")}));
    std::thread timed([&] {
      ocr::pageOrientation(page, 300);  // the data is loaded on this worker
      for (int r = 0; r < reps; ++r) {
        const auto start = bench::Clock::now();
        ocr::pageOrientation(page, 300);
        ours.push_back(bench::millisecondsSince(start));
      }
    });
    timed.join();
  }
  const double oursMs = bench::median(ours);
  const double commandMs = bench::median(command);
  std::printf(
      "upright: whole corpus per page %s median (first page, with loading the data: %s); "
      "the timed pages %s against the command's %s\n",
      qPrintable(bench::ms(bench::median(times))), qPrintable(bench::ms(firstMs)), qPrintable(bench::ms(oursMs)),
      qPrintable(bench::ms(commandMs)));
  bench::printRow({"37", QStringLiteral("orientation of a 300 dpi A4 page on a worker"), bench::ms(oursMs),
                   QStringLiteral("`tesseract page.png - --psm 0`: %1").arg(bench::ms(commandMs)),
                   bench::ratio(oursMs, commandMs), QStringLiteral("<= 0.5x"), oursMs <= 0.5 * commandMs});
  return 0;
}
