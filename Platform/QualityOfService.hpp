#pragma once

namespace platform {

// Quality-of-service classes are accepted for the platform's sake and have no effect here.
enum class QualityOfService { userInteractive, userInitiated, utility, background, defaultClass };

}  // namespace platform
