#pragma once

// What the viewer's page strip makes of a document's pages. An order lists,
// for each page of the new version, the page (from 0) of the document as it
// is; selections are pages of the document as it is, in any order.

#include <QList>

// The selected pages one place towards the start (`step` -1) or the end
// (+1), each run of selected pages as a block; a block already at that end
// stays. Pages out of range are ignored.
QList<int> pagesMovedByOne(int count, const QList<int>& selected, int step);

// The `moved` pages, in the document's order, taken out and put back together
// just before page `before` (`count` or more: at the end). A drop onto the
// pages being moved leaves the order as it is.
QList<int> pagesDropped(int count, const QList<int>& moved, int before);

// The pages that are not `removed`.
QList<int> pagesKept(int count, const QList<int>& removed);

// Where the `pages` of the document are in `order` (positions from 0,
// rising).
QList<int> positionsIn(const QList<int>& order, const QList<int>& pages);

// Whether `order` is the document as it is.
bool isUnchangedOrder(const QList<int>& order);
