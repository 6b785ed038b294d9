/*
 * Draws a fixed test page, eight lines of black serif text on a white 1240×900 image tagged with
 * the resolution kPrintedPageDotsPerInch, and returns it in the requested pixel format.
 */
#include "support/PrintedPage.h"

#include <QFont>
#include <QPainter>
#include <QStringList>

namespace testing_support {

QImage printedPage(QImage::Format format) {
  QImage page(1240, 900, QImage::Format_RGB888);
  page.fill(Qt::white);
  // 150 dpi divided by 0.0254 m per inch is about 5905.5, which rounds to 5906 dots per metre.
  const int dotsPerMeter = qRound(kPrintedPageDotsPerInch / 0.0254);
  page.setDotsPerMeterX(dotsPerMeter);
  page.setDotsPerMeterY(dotsPerMeter);
  QPainter painter(&page);
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(25);  // 12 pt at 150 dpi
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QStringList lines = {
      QStringLiteral("Dear customer, thank you for your order of the twelfth."),
      QStringLiteral("The delivery of the goods is planned for Monday morning,"),
      QStringLiteral("and the invoice will follow by letter within fourteen days."),
      QStringLiteral("Please quote the reference number on every payment you make"),
      QStringLiteral("so that we can match it to your account without delay."),
      QStringLiteral("Our office is open from nine to five, Monday to Friday, and"),
      QStringLiteral("the service desk answers questions about the contract too."),
      QStringLiteral("With kind regards from the accounts department of Brevalto."),
  };
  // Baselines start at 120 and step by 80, so the eighth line's baseline is at 680, well inside
  // the 900-pixel height.
  int y = 120;
  for (const QString& line : lines) {
    painter.drawText(90, y, line);
    y += 80;
  }
  painter.end();
  QImage result = page.convertToFormat(format);
  // Set again on the converted image so the resolution stays whatever convertToFormat does with
  // it.
  result.setDotsPerMeterX(dotsPerMeter);
  result.setDotsPerMeterY(dotsPerMeter);
  return result;
}

}  // namespace testing_support
