#ifndef PRESSGATE_CLI_PRINTOPTIONS_H
#define PRESSGATE_CLI_PRINTOPTIONS_H

#include <QtCore/QJsonValue>
#include <QtCore/QString>

// The print options that pressgate-print accepts as KEY=VALUE, read by each option's type and
// checked against what it allows, so a wrong option is refused before anything prints. One
// table holds every option (printoptions.cpp): adding an option is adding one line there.
namespace printoptions {

// Reads "KEY=VALUE": the key exactly as documented, the value by the key's type (word values
// ignoring case, given on in their documented spelling). False with `error` naming the
// argument and what is allowed.
bool Parse(const QString &argument, QString *key, QJsonValue *value, QString *error);

// The page-range grammar of "PageRange" and --pages: "1-3,5,8-" (1-based pages, spans, open
// spans to the last page; spaces allowed around numbers).
bool IsPageRange(const QString &text);

// One line per option for the usage text.
QString Help();

} // namespace printoptions

#endif // PRESSGATE_CLI_PRINTOPTIONS_H
