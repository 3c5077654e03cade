#include "ui/error_report.h"

#include <glibmm/error.h>
#include <glibmm/exceptionhandler.h>

#include <exception>
#include <stdexcept>

#include "engine/failure.h"

namespace nuvra {

sigc::connection installErrorReport(MessageBox& box) {
    return Glib::add_exception_handler([&box] {
        try {
            try {
                throw;
            } catch (const std::exception& e) {
                box.show(errorReportText(e));
            } catch (...) {
                box.show(errorReportText(std::runtime_error("Unknown failure")));
            }
        } catch (...) {
            // A report that cannot be shown must not take the event loop down with it.
        }
    });
}

}  // namespace nuvra
