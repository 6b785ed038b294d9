/*
 * Lets a test drive the fake SANE backend. childOptions writes the backend's configuration, the
 * test's lines plus a log line, and returns child options that load only the fake backend, point
 * FAKESANE_CONF at that file and put the backend's folder first on the library path. In the child,
 * log and logLines read the file named on the log line, clearLog empties it, and setFaults
 * rewrites the fault lines of the configuration.
 */
#include "support/FakeSane.h"

#include "support/TestSupport.h"

#include <QFile>

namespace fake_sane {

namespace {

constexpr char kConfVariable[] = "FAKESANE_CONF";

// Takes the first line beginning "log "; an unset variable or an unreadable file gives an empty
// path, and then log returns nothing and clearLog does nothing.
QString logPath() {
  QFile conf(qEnvironmentVariable(kConfVariable));
  if (!conf.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  for (const QByteArray& line : conf.readAll().split('\n'))
    if (line.startsWith("log ")) return QString::fromUtf8(line.mid(4));
  return {};
}

}  // namespace

child_process::Options childOptions(const QStringList& conf) {
  const QString folder = testing_support::makeTempDir(QStringLiteral("fakesane"));
  const QString confPath = folder + QStringLiteral("/fake.conf");
  QFile file(confPath);
  if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    for (const QString& line : conf) file.write((line + QLatin1Char('\n')).toUtf8());
    // Written after the test's lines, so a log line given by the test comes first and logPath uses
    // that one.
    file.write(("log " + folder + "/fake.log\n").toUtf8());
  }
  // Placed in front so the fake library is found ahead of any other in the library path.
  QString libraryPath = QStringLiteral(BREVALTO_FAKESANE_DIR);
  if (qEnvironmentVariableIsSet("LD_LIBRARY_PATH"))
    libraryPath += QLatin1Char(':') + qEnvironmentVariable("LD_LIBRARY_PATH");
  return {.saneFiles = {{QStringLiteral("dll.conf"), {QStringLiteral("fake")}}},
          .environment = {{QString::fromLatin1(kConfVariable), confPath},
                          {QStringLiteral("LD_LIBRARY_PATH"), libraryPath}}};
}

QStringList log() {
  QFile file(logPath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList logLines(const QString& prefix) {
  QStringList out;
  for (const QString& line : log())
    if (line.startsWith(prefix)) out << line;
  return out;
}

bool setFaults(const QStringList& faults) {
  QFile conf(qEnvironmentVariable(kConfVariable));
  if (!conf.open(QIODevice::ReadWrite | QIODevice::Text)) return false;
  QStringList lines = QString::fromUtf8(conf.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Drops every hang, crash and stall line and keeps the others in order; the new faults are then
  // appended, one per line.
  lines.removeIf([](const QString& line) {
    return line.startsWith(QLatin1String("hang ")) || line.startsWith(QLatin1String("crash ")) ||
           line.startsWith(QLatin1String("stall "));
  });
  conf.resize(0);
  return conf.write(((lines + faults).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) > 0;
}

void clearLog() {
  QFile file(logPath());
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
}

}  // namespace fake_sane
