/*
 * Wraps the library's default display reporter, forwarding each report to it and counting failed
 * runs on the way.
 */
#include "ErrorCountingReporter.h"

ErrorCountingReporter::ErrorCountingReporter()
    : m_display(benchmark::CreateDefaultDisplayReporter())
{
}

bool ErrorCountingReporter::ReportContext(const Context &context)
{
    // Keeps the wrapped reporter on this one's streams from the first output.
    m_display->SetOutputStream(&GetOutputStream());
    m_display->SetErrorStream(&GetErrorStream());
    return m_display->ReportContext(context);
}

void ErrorCountingReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.error_occurred)
            ++m_failedRuns;
    }
    m_display->ReportRuns(runs);
}

void ErrorCountingReporter::Finalize()
{
    m_display->Finalize();
}
