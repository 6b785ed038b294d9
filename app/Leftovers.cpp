#include "app/Leftovers.h"

#include "imagefiles/StagedFile.h"
#include "output/FileNaming.h"
#include "platform/RegistryKey.h"
#include "platform/TempFolder.h"
#include "platform/TemporaryCopies.h"

#include <QStandardPaths>

#include <exception>

void removeLeftoversOfEndedRuns() {
  try {
    const QString temp = platform::tempFolder();
    platform::TemporaryCopies::removeAbandoned(temp);
    // The preview and the update description are staged there.
    imagefiles::removeAbandonedStagedFiles(temp);
  } catch (const std::exception&) {
    // No private temporary folder: the first job tells why.
  }
  // The folder the last job wrote to, as the main window restores it.
  platform::RegistryKey key;
  QString destination = key.readText(QStringLiteral("Destination"))
                            .value_or(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
  key.close();
  destination = output::trimName(destination);
  if (!destination.isEmpty()) imagefiles::removeAbandonedStagedFiles(destination);
}

void removeThisRunsCopies() { platform::TemporaryCopies::removeAll(); }
