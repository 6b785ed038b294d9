/*
 * Hands an edited caption to a callback, then writes it into the model. A flag guards against a
 * nested call while this runs.
 */
#include "imagelist/CaptionDelegate.h"

#include <QLineEdit>

CaptionDelegate::CaptionDelegate(Edited edited, QObject* parent)
    : QStyledItemDelegate(parent), edited_(std::move(edited)) {}

void CaptionDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  // A nested call made while the callback or setData runs returns at once.
  if (!line || committing_) return;
  committing_ = true;
  QString text = line->text();
  if (edited_) edited_(index, text);
  model->setData(index, text, Qt::EditRole);
  committing_ = false;
}
