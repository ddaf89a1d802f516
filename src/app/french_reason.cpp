#include "app/french_reason.h"

#include <cerrno>
#include <cstring>

namespace vrln {

std::string FrenchReason(int ErrorCode) {
    switch (ErrorCode) {
        case 0: return {};
        case ENOSPC:
        case EDQUOT: return "plus d'espace disponible sur le disque";
        case EACCES:
        case EPERM: return "accès refusé";
        case EROFS: return "système de fichiers en lecture seule";
        case ENOENT:
        case ENOTDIR: return "fichier ou dossier introuvable";
        default: return std::strerror(ErrorCode);
    }
}

std::string FrenchReason(const Exception& Failure) {
    return Failure.ErrorCode() != 0 ? FrenchReason(Failure.ErrorCode()) : Failure.Message();
}

}  // namespace vrln
