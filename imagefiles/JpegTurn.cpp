#include "imagefiles/JpegTurn.h"

#include "platform/Error.h"

#include <QString>

#include <memory>

#include <turbojpeg.h>

namespace {

[[noreturn]] void failWith(const QString& reason) { throw platform::Error(reason); }

}  // namespace

QByteArray turnedJpeg(const QByteArray& jpeg, PageTurn turn) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
  if (!handle) failWith(QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
  // Trimming keeps at least one block: a page narrower (for a left turn) or
  // lower (right) than one block would come out with its padding showing at
  // the edge and real pixels lost.
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                          static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colourSpace) != 0 ||
      subsampling < 0 || subsampling >= TJ_NUMSAMP)
    failWith(QString::fromLocal8Bit(tjGetErrorStr2(handle.get())).trimmed());
  const bool tooNarrow = width < tjMCUWidth[subsampling] && turn != PageTurn::Right;
  const bool tooLow = height < tjMCUHeight[subsampling] && turn != PageTurn::Left;
  if (tooNarrow || tooLow)
    failWith(QStringLiteral("the page is smaller than one JPEG block (%1 x %2 pixels) and can't be turned without loss")
                 .arg(tjMCUWidth[subsampling])
                 .arg(tjMCUHeight[subsampling]));

  tjtransform transform{};
  transform.op = turn == PageTurn::Left ? TJXOP_ROT270 : turn == PageTurn::Right ? TJXOP_ROT90 : TJXOP_ROT180;
  transform.options = TJXOPT_TRIM;
  unsigned char* turned = nullptr;
  unsigned long turnedSize = 0;
  // A file the decoder has anything to say about (cut short, damaged) is left
  // alone rather than written again from what could be read of it.
  const int result =
      tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                  static_cast<unsigned long>(jpeg.size()), 1, &turned, &turnedSize, &transform, TJFLAG_STOPONWARNING);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> output(turned, tjFree);
  if (result != 0 || !turned || turnedSize == 0)
    failWith(QString::fromLocal8Bit(tjGetErrorStr2(handle.get())).trimmed());

  return QByteArray(reinterpret_cast<const char*>(turned), static_cast<qsizetype>(turnedSize));
}
