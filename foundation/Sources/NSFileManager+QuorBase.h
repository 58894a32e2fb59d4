#pragma once
// File-system queries and clean-up.

#include <QStringList>
#include <QUrl>

// Bytes available to an unprivileged user on the volume of the user's documents folder (or of its
// nearest existing parent folder); 0 when the file system cannot be asked.
quint64 jx_availableDiskSpace();

// Removes, ignoring failures, every item directly inside `directory` (subfolders are not entered,
// symbolic links are removed, not followed) whose type identifier conforms to one of `identifiers`
// and whose modification date lies more than `age` seconds before now. Items whose date or type
// cannot be read are kept, and so is everything when age is negative or not a number. An empty
// identifier list or an empty folder URL raises an invalid-argument exception.
void jx_removeItemsConforingToUTIs(const QStringList& identifiers, const QUrl& directory, double age);
