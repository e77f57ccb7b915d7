/*
 * Names a case by its index, so the table must follow the order of FileErrorCase.
 */
#include "Common/FileError.hpp"

std::string FileError::caseName() const {
    static constexpr const char* kNames[] = {"UnableToLoad", "FileNotFound"};
    return kNames[caseIndex()];
}
