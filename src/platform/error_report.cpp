/*
 * Rethrows the exception being handled to pick its text by type, then passes that text to the
 * platform.
 */
#include "platform/error_report.h"

#include <exception>
#include <new>

#include "imaging/error_texts.h"
#include "platform/platform.h"

namespace platform {

QString currentErrorText() {
    try {
        // With no exception being handled, this calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, its base, whose handler would show what() instead.
        return QString::fromUtf8(imaging::texts::kOutOfMemory);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString::fromUtf8(imaging::texts::kUnknownError);
    }
}

void reportCurrentError(Platform& platform) {
    platform.reportError(currentErrorText());
}

}  // namespace platform
