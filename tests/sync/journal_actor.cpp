// Acts in a data folder as the program does: each action through the call its window makes
// (決定, 執行/未執行, 削除, the point report and a restore from the trash through the report
// window's session), each start through the program's own start. The sync test drives one
// of these on each computer of a real sync engine. This computer's name comes from
// QUORVEL_DEVICE; its stamp lives in XDG_STATE_HOME.
//
// usage: journal_actor FOLDER ACTION...
//   base data|sample                 the program's first start here (data: the files are the
//                                    folder's own; sample: they are the program's samples)
//   decide TIME ARTICLE POINTS       a sentence of POINTS (its total too) at TIME
//   delete|restore TIME ORIGIN N     the sentence made by line N of ORIGIN's journal
//   mark TIME ORIGIN N 0|1           not executed / executed
//   report TIME POINTS               a point report of POINTS
//   start                            the program's start: the files brought up to the journals
//   sentences                        every sentence: ORIGIN N ID LIVE
// Prints one line per action, TAB-separated: decide ORIGIN N | report | start WRITTEN… |
// sentence ORIGIN N ID 0|1. Exit 0 when every action went through, 1 when one failed (the
// rest are not run), 2 on bad use.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "execution/Undo.h"
#include "records/DataFolder.h"
#include "records/DeviceTag.h"
#include "records/JournalFolder.h"
#include "records/Journaling.h"
#include "records/Trash.h"
#include "rulebook/Info.h"
#include "trial/Verdict.h"

namespace {

using qv::records::JournalLine;
using Kind = JournalLine::Kind;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "journal_actor: %s\n", what.c_str());
    std::exit(1);
}

void Say(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
    std::printf("%s\n", line.c_str());
}

class Actor {
public:
    explicit Actor(const std::string& dir) : data_(dir), folder_(DataFolder(dir), qv::records::ThisDevice()) {
        AttachFolder(info_, data_);
    }

    void Run(const std::vector<std::string>& a, size_t& i) {
        const auto arg = [&](size_t k) -> const std::string& {
            if (i + k >= a.size()) Fail("too few arguments for " + a[i]);
            return a[i + k];
        };
        const std::string& what = a[i];
        if (what == "base") {
            const auto f = qv::records::Journaling::Of(data_).Follow(arg(1) == "sample");
            if (!f.ok && f.missingBases.empty()) Fail("the first start");
            i += 2;
        } else if (what == "decide") {
            const std::int64_t points = std::stoll(arg(3));
            CVerdict v;
            v.articleNumber = std::stoi(arg(2));
            v.articleName = "sync";
            v.total = points;
            v.counts = {0, 0, 0, 0, points};
            v.countsText = "0\t0\t0\t0\t" + arg(3);
            v.points = points;
            v.verdictText = "sync test";
            const Decision d = DecideVerdict(v, info_, std::stoll(arg(1)));
            if (d.status != Decision::Status::Ok) Fail("決定");
            std::vector<qv::records::LineRef> refs;
            if (!qv::records::Journaling::Of(data_).SentenceRefs(d.id, true, refs) || refs.size() != 1)
                Fail("the decision's line");
            Say({"decide", refs[0].origin, refs[0].n});
            i += 4;
        } else if (what == "delete" || what == "restore" || what == "mark") {
            const qv::Seconds t = std::stoll(arg(1));
            qv::execution::ReportSession session(info_, [t] { return t; });
            const std::string id = IdOf(arg(2), arg(3));
            const auto check = [&](const qv::execution::Outcome& o, const char* action) {
                if (!o.Ok())
                    Fail(std::string(action) + " " + id + ": result " + std::to_string(static_cast<int>(o.result)) +
                         ", " + o.error.path + " errno " + std::to_string(o.error.err));
            };
            if (what == "mark") {
                check(session.Mark(id, arg(4) == "1"), "執行");
                i += 5;
                return;
            }
            if (what == "delete") check(session.Delete(id), "削除");
            if (what == "restore") check(session.RestoreFromTrash(TrashEntriesOf(id)), "ごみ箱から戻す");
            i += 4;
        } else if (what == "report") {
            const qv::Seconds t = std::stoll(arg(1));
            qv::execution::ReportSession session(info_, [t] { return t; });
            if (!session.Report({1, 0, 0, 0}, std::stoll(arg(2))).Ok()) Fail("ポイント執行報告");
            Say({"report"});
            i += 3;
        } else if (what == "start") {
            const auto f = qv::records::Journaling::Of(data_).Follow(false);
            std::vector<std::string> written{"start"};
            written.insert(written.end(), f.written.begin(), f.written.end());
            // A base named in a journal whose file has not arrived yet: nothing is written
            // until it has; the next start after the sync brings the files up.
            if (!f.missingBases.empty()) written.push_back("waiting");
            else if (!f.ok) Fail("bringing the files up to the journals");
            Say(written);
            i += 1;
        } else if (what == "sentences") {
            if (!folder_.Load()) Fail("reading the journals");
            for (const auto& s : folder_.Sentences())
                Say({"sentence", s.ref.origin, s.ref.n, s.id, s.live ? "1" : "0"});
            i += 1;
        } else {
            Fail("no such action: " + what);
        }
    }

private:
    // The identifier the fold gave the sentence made by line n of origin's journal.
    std::string IdOf(const std::string& origin, const std::string& n) {
        if (!folder_.Load()) Fail("reading the journals");
        for (const auto& s : folder_.Sentences())
            if (s.ref.origin == origin && s.ref.n == n) return s.id;
        Fail("no sentence " + origin + " " + n);
    }
    std::vector<Trash::Entry> TrashEntriesOf(const std::string& id) const {
        Trash::Contents trash;
        if (Trash(data_.TrashPath()).Read(trash) != qv::io::ReadStatus::Ok) Fail("the trash");
        std::vector<Trash::Entry> out;
        for (const auto& e : trash.entries)
            if (e.kind == Trash::Kind::LogRecord && e.payload.substr(0, e.payload.find('\t')) == id)
                out.push_back(e);
        if (out.empty()) Fail("nothing in the trash for " + id);
        return out;
    }

    DataFolder data_;
    CInfo info_;
    qv::records::JournalFolder folder_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: journal_actor FOLDER ACTION...\n", stderr);
        return 2;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    Actor actor(argv[1]);
    for (size_t i = 0; i < args.size();) actor.Run(args, i);
    return 0;
}
