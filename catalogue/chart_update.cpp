/*
 * Applies an exchange set to a chart set and lists the objects its update files touch. Apply lends
 * the chart-set service an event receiver that turns file errors and warnings into calls of the
 * caller's question, then on success reads the same folder again to fill objects_. The listing
 * parses the update files itself.
 */
#include "catalogue/chart_update.h"

#include "chartengine/iso8211.h"
#include "chartengine/types.h"

#include <charconv>
#include <filesystem>

namespace catalogue {

namespace {

// Gives -1 for empty, non-numeric or overflowing text, so callers test for a negative number.
// Trailing characters are ignored: "12x" gives 12.
long long numberOf(const std::string& text)
{
    long long v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? v : -1;
}

// Forwards the importer's file questions to the updater's question.
class QuestionEvents final : public chartengine::IImportEvents {
public:
    explicit QuestionEvents(const ChartUpdater::Question& question) : question_(question) {}
    void changing(const std::string&) override {}
    void changed(const std::string&) override {}
    void info(const std::string&) override {}
    void importResult(const std::string&, const std::string&, chartengine::HRESULT) override {}
    void fileErrors(int kind, const std::string& file, const std::string& text, int& decision) override
    {
        // Returning here leaves decision as the importer set it.
        if (kind == chartengine::kImportStart || !question_) return;
        // The question takes the text before the file name, the reverse of this method's order.
        const int answer = question_(kind, text, file);
        decision = answer >= 0 && answer <= 2 ? answer : chartengine::kDecisionStop;
    }

private:
    const ChartUpdater::Question& question_;
};

}  // namespace

std::vector<UpdatedObject> ListUpdatedObjects(const chartengine::ExchangeSetContents& contents)
{
    std::vector<UpdatedObject> out;
    for (const auto& [dataset, files] : contents.cells) {
        for (const auto& f : files) {
            if (f.number == 0) continue;
            chartengine::Iso8211File file;
            std::string error;
            // An unreadable file is passed over without a report; the others are still listed.
            if (!file.load(f.path, error)) continue;
            const std::string name = std::filesystem::path(f.path).filename().string();
            for (const auto& record : file.records()) {
                const auto* frid = chartengine::Iso8211File::find(record, "FRID");
                const auto* foid = chartengine::Iso8211File::find(record, "FOID");
                if (!frid || !foid) continue;
                const long long agen = numberOf(foid->value("AGEN"));
                const long long fidn = numberOf(foid->value("FIDN"));
                const long long fids = numberOf(foid->value("FIDS"));
                // The limits are those of the casts below: an AGEN of 65536 would otherwise wrap
                // to 0 and give the id of another object. An unreadable field is -1 and drops the
                // record.
                if (agen < 0 || agen > 0xFFFF || fidn < 0 || fidn > 0xFFFFFFFFLL || fids < 0 || fids > 0xFFFF) continue;
                UpdatedObject o;
                o.dataset = dataset;
                o.file = name;
                o.guid = chartengine::ObjectId::fromLongName(static_cast<std::uint16_t>(agen),
                                                             static_cast<std::uint32_t>(fidn),
                                                             static_cast<std::uint16_t>(fids), dataset)
                             .guidText();
                // An unreadable RUIN or OBJL is kept as -1, and the object stays in the list.
                o.instruction = static_cast<int>(numberOf(frid->value("RUIN")));
                o.classCode = static_cast<int>(numberOf(frid->value("OBJL")));
                out.push_back(std::move(o));
            }
        }
    }
    return out;
}

int ChartUpdater::Apply(const std::string& chartSet, const std::string& folder)
{
    // Cleared first, so a failed update leaves an empty list rather than that of the previous run.
    objects_.clear();
    QuestionEvents events(question_);
    service_.setImportEvents(&events);
    const int result = service_.update(chartSet, folder);
    // events lives only as long as this call, so the service must not keep the pointer.
    service_.setImportEvents(nullptr);
    if (result == chartengine::kChartSetOk) {
        chartengine::ExchangeSetContents contents;
        // A folder that cannot be read again leaves the list empty while the result still says
        // success.
        if (chartengine::readExchangeSet(folder, contents)) objects_ = ListUpdatedObjects(contents);
    }
    return result;
}

}  // namespace catalogue
