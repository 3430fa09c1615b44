#include "openrequest.h"

QStringList DocumentsInArguments(const QStringList &arguments)
{
    QStringList documents;
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).isEmpty())
            documents.append(arguments.at(i));
    }
    return documents;
}

QStringList DocumentsInRequest(const QString &text)
{
    return DocumentsInArguments(text.split(QChar(0x7F)));
}
