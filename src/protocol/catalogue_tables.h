// Raw rows of the message catalogue and the error table; each ends with a -1 row
// that carries the not-found text. Lookups live in catalogue.h.
#pragma once

namespace hostdeck {

struct CatalogueRow {
    int id;
    const char* name;
};

struct ErrorRow {
    int code;
    const char* text;
};

extern const CatalogueRow kMessageCatalogue[];
extern const ErrorRow kErrorTable[];

}  // namespace hostdeck
