/*
 * Turns command lines and file-open requests into lists of document paths, dropping the program's
 * own path and empty elements.
 */
#include "openrequest.h"

#include <QtCore/QFileInfo>

QStringList DocumentsInArguments(const QStringList &arguments)
{
    QStringList documents;
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).isEmpty())
            documents.append(arguments.at(i));
    }
    return documents;
}

QStringList DocumentsInRequest(const QString &text, const QString &programPath)
{
    const QChar separator(0x7F);
    if (text.contains(separator))
        return DocumentsInArguments(text.split(separator));
    if (text.isEmpty())
        return QStringList();
    // canonicalFilePath is empty for a path that does not exist, so without the isEmpty check two
    // unresolved paths would match.
    const QString program = QFileInfo(programPath).canonicalFilePath();
    const QFileInfo given(text);
    if (given.canonicalFilePath() == program && !program.isEmpty())
        return QStringList();
    return QStringList(text);
}
