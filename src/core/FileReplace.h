#pragma once
#include <QString>
#include <functional>

namespace tavrel {

// Writes a file that something else fills by its path (a PDF painter): `write`
// fills a temporary file in the target's folder, which is renamed over the
// target only when it answers true. A failed or cancelled write leaves the old
// file whole and no temporary file behind. A replaced file keeps its access
// rights; a new one gets those the process gives new files. Returns false,
// with the reason in errorText when one is known.
bool ReplaceFileByRename(const QString& path, const std::function<bool(const QString& temporaryPath)>& write,
                         QString* errorText = nullptr);

// The same for a file that must be new: the painted file takes the name only
// while no file has it, in one step, so a file that appeared meanwhile stays
// as it is (existed is then set and false returned).
bool PublishNewFile(const QString& path, const std::function<bool(const QString& temporaryPath)>& write,
                    QString* errorText = nullptr, bool* existed = nullptr);

} // namespace tavrel
