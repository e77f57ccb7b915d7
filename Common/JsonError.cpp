#include "Common/JsonError.hpp"

std::string JsonError::caseName() const {
    switch (errorCase()) {
        case Case::KeyNotFound:
            return "KeyNotFound";
        case Case::ValueNotFound:
            return "ValueNotFound";
        case Case::TypeMissMatch:
            return "TypeMissMatch";
        case Case::DataCorrupted:
            return "DataCorrupted";
        case Case::UnknownErr:
            return "UnknownErr";
    }
    return "UnknownErr";
}
