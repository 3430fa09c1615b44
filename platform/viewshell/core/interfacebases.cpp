#include <viewshell.h>

// Out-of-line destructors anchor the interfaces' type information in the library.
IG_Document::~IG_Document() = default;
G_OpenOptions::~G_OpenOptions() = default;
G_DocumentService::~G_DocumentService() = default;
G_Logger::~G_Logger() = default;
IG_DocumentReader::~IG_DocumentReader() = default;
