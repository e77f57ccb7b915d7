#include "Common/xpc/RequestContext.hpp"

namespace transport {
namespace {

thread_local const RequestContext* currentContext = nullptr;

}  // namespace

const RequestContext* RequestContext::current() {
    return currentContext;
}

RequestContext::Scope::Scope(const RequestContext& context) : previous_(currentContext) {
    currentContext = &context;
}

RequestContext::Scope::~Scope() {
    currentContext = previous_;
}

}  // namespace transport
