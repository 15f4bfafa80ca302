// Every exception the coding core can raise, turned into a status.
#include "archive/run_status.h"

#include <cstring>
#include <new>

#include "archive/run_events.h"
#include "core/archive_io.h"
#include "core/arithmetic_coder.h"
#include "core/quit.h"
#include "core/scratch_file.h"

// Rethrows the exception being handled so that the catch clauses can sort it by type; called with
// none in flight, the bare throw ends the process through std::terminate. Each clause sets a
// status and a message, and types without a clause become InternalError.
RunFailure currentFailure() {
    RunFailure f;
    try {
        throw;
    } catch (const Quit& q) {
        // Quit carries only text, so the exact wording decides the status: any other message, or a
        // null one, counts as ReadFailed.
        const bool memory = q.message && std::strcmp(q.message, "Out of memory") == 0;
        f.status = memory ? lurvik::Status::OutOfMemory : lurvik::Status::ReadFailed;
        f.message = q.message ? q.message : "";
    } catch (const std::bad_alloc&) {
        f.status = lurvik::Status::OutOfMemory;
        f.message = "Out of memory";
    } catch (const ArchiveTruncated&) {
        f.status = lurvik::Status::Truncated;
        f.message = "archive is truncated";
    } catch (const ArchiveWriteFailed&) {
        f.status = lurvik::Status::WriteFailed;
        f.message = "the archive could not be written";
    } catch (const ArchiveReadFailed&) {
        f.status = lurvik::Status::ReadFailed;
        f.message = "the archive could not be read";
    } catch (const ScratchFailed& s) {
        f.status = lurvik::Status::WriteFailed;
        f.message = "tmpfile";
        // The one clause that fills systemError; after the others it stays 0.
        f.systemError = s.error;
    } catch (const RunCancelled&) {
        f.status = lurvik::Status::Cancelled;
        f.message = "cancelled";
    } catch (...) {
        f.status = lurvik::Status::InternalError;
        f.message = "internal error";
    }
    return f;
}
