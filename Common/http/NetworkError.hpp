#pragma once

#include <string>

#include "Platform/Error.hpp"

enum class NetworkErrorCase { requestFailed, invalidData, invalidURL, InvalidBuffer, BufferWrite };

// The errors of the network layer. It has no description of its own: the generic one applies, and
// only the app's error texts read the payload of requestFailed and invalidData.
class NetworkError : public platform::CaseErrorOf<NetworkError, NetworkErrorCase> {
public:
    static NetworkError requestFailed(std::string text) {
        return NetworkError(Case::requestFailed, {std::move(text)});
    }
    static NetworkError invalidData(std::string text) {
        return NetworkError(Case::invalidData, {std::move(text)});
    }
    static NetworkError invalidURL() { return NetworkError(Case::invalidURL); }
    static NetworkError InvalidBuffer() { return NetworkError(Case::InvalidBuffer); }
    static NetworkError BufferWrite() { return NetworkError(Case::BufferWrite); }

    std::string typeName() const override { return "NetworkError"; }

protected:
    std::string caseName() const override;

private:
    using CaseErrorOf::CaseErrorOf;
};
