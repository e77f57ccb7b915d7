#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class FileErrorCase { UnableToLoad, FileNotFound };

// FileHelper's own failures. Only FileNotFound (an app resource that the bundle does not hold) is
// raised; every other file problem is the platform's error, passed on unchanged.
class FileError : public platform::CaseErrorOf<FileError, FileErrorCase> {
public:
    static FileError UnableToLoad(std::string text) {
        return FileError(Case::UnableToLoad, {std::move(text)});
    }
    static FileError FileNotFound() { return FileError(Case::FileNotFound, {}); }

    std::string typeName() const override { return "FileError"; }

protected:
    std::string caseName() const override;

private:
    FileError(Case errorCase, std::vector<std::string> payload)
        : CaseErrorOf(errorCase, std::move(payload)) {}
};
