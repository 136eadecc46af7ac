#include "records/JournalFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <mutex>
#include <cstdlib>
#include <cerrno>
#include <set>
#include <utility>

#include "records/Backups.h"
#include "records/ConflictCopies.h"
#include "records/Ledger.h"
#include "records/LogSplice.h"
#include "records/PointBalance.h"
#include "records/Trash.h"
#include "text/LineWalk.h"
#include "text/Numbers.h"
#include "text/FileIo.h"

namespace qv::records {
namespace {

using Op = qv::io::IoError::Op;

// A base is read to this size at most: a forged one cannot take the memory.
constexpr std::int64_t kMaxBase = std::int64_t{1} << 34;
// What taking in a journal's new lines from the files' ends reads at most; more goes the
// whole way.
constexpr std::int64_t kMaxTail = std::int64_t{64} << 20;

// Whether a file ends on a whole line (or is empty, or not there yet): lines appended to
// it stand on their own.
bool EndsWholeLine(const std::string& path) {
    bool missing = false;
    if (!qv::io::IsRegularNoFollow(path, &missing)) return missing;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    char last = '\n';
    const bool ok = ::fstat(fd, &st) == 0 && (st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) == 1);
    ::close(fd);
    return ok && last == '\n';
}

// The bytes of a regular file reached without a link, at most max; a missing file is "".
bool ReadNoFollow(const std::string& path, std::string& out, std::int64_t max, qv::io::IoError* error) {
    out.clear();
    bool missing = false;
    if (!qv::io::IsRegularNoFollow(path, &missing))
        return missing || qv::io::Fail(error, Op::Check, path, qv::io::IoError::kNotRegular);
    return qv::io::ReadFile(path, out, max, error) != qv::io::ReadStatus::Unreadable;
}

// A sync tool's copy of one of the folder's files, read only when it is no larger than
// twice that file and 64 MB besides: a huge or forged copy neither holds a window up nor
// takes the memory. One left unread stays where it is.
bool ReadCopy(const ConflictCopy& copy, std::string& bytes) {
    const std::int64_t limit = 2 * std::max<std::int64_t>(0, qv::io::FileSize(copy.of)) + (std::int64_t{64} << 20);
    return qv::io::FileSize(copy.path) <= limit && ReadNoFollow(copy.path, bytes, limit, nullptr);
}

}  // namespace

JournalFolder::JournalFolder(DataFolder folder, std::string device, qv::Clock clock)
    : folder_(std::move(folder)),
      device_(std::move(device)),
      clock_(clock ? std::move(clock) : qv::Clock(qv::SystemNow)),
      journals_(folder_.Dir()) {}

std::string JournalFolder::BasePath(const std::string& hash) const {
    return journals_.Folder() + "/base-" + hash + ".snap";
}

bool JournalFolder::ReadViews(ViewBytes& out, qv::io::IoError* error) const {
    for (const FolderFile& v : FolderFiles()) {
        const std::string& path = (folder_.*v.path)();
        out.*v.bytes = {};
        if (path.empty()) continue;
        const auto status = qv::io::ReadFile(path, out.*v.bytes, qv::io::kWholeFile, error);
        if (status == qv::io::ReadStatus::Unreadable) return false;
    }
    return true;
}

bool JournalFolder::ReadsWhole() const {
    ViewBytes now;
    for (const FolderFile& v : FolderFiles()) {
        const std::string& path = (folder_.*v.path)();
        if (path.empty()) continue;
        struct stat st {};
        const bool there = ::lstat(path.c_str(), &st) == 0;
        if (!there) continue;
        if (qv::io::ReadFile(path, now.*v.bytes) == qv::io::ReadStatus::Unreadable) return false;
    }
    bool whole = true;
    qv::ForEachLine(now.log, [&](const qv::Line& line) {
        whole = whole && line.terminated && IsSoundRecord(line.text);
    });
    bool header = true;
    qv::ForEachLine(now.book, [&](const qv::Line& line) {
        if (std::exchange(header, false)) return;
        std::vector<std::string_view> f;
        qv::SplitFields(line.text, f);
        std::int64_t number = 0;
        whole = whole && f.size() == 14 && qv::ReadPlainDigits(f[0], number) && number >= 1 && number <= 9999;
    });
    if (!now.balance.empty()) {
        std::vector<std::string_view> f;
        qv::SplitFields(qv::LineOf(now.balance).text, f);
        std::int64_t balance = 0;
        whole = whole && f.size() >= PointBalance::kFieldCount &&
                qv::ReadPlainDigits(f[PointBalance::kBalanceField], balance);
    }
    return whole;
}

void JournalFolder::ReadViews(ViewBytes& out, Unreadable& unreadable) const {
    unreadable.clear();
    for (const FolderFile& v : FolderFiles()) {
        const std::string& path = (folder_.*v.path)();
        out.*v.bytes = {};
        // A link is no file of the folder's own: it is neither written through nor replaced.
        struct stat st {};
        if (!path.empty() && (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            unreadable.push_back(v.bytes);
        else if (!path.empty() && qv::io::ReadFile(path, out.*v.bytes) == qv::io::ReadStatus::Unreadable)
            unreadable.push_back(v.bytes);
    }
}

std::optional<ViewBytes> JournalFolder::LoadBase(const std::string& hash) const {
    // Bases found to match their names, as the files were then: a base is written once,
    // so one unchanged since need not be hashed again at every fold.
    static std::mutex guard;
    static std::map<std::string, qv::io::FileStamp> matched;
    const std::string path = BasePath(hash);
    const qv::io::FileStamp before = qv::io::StampOf(path);
    std::string text;
    if (!ReadNoFollow(path, text, kMaxBase, nullptr) || text.empty()) return std::nullopt;
    std::optional<ViewBytes> base = BaseFromText(text);
    if (!base) return std::nullopt;
    const std::lock_guard<std::mutex> lock(guard);
    const auto known = matched.find(path);
    if (known != matched.end() && known->second == before && qv::io::StampOf(path) == before) return base;
    // A base is named by its hash: one that does not match it is not the one named.
    if (BaseHash(*base) != hash) return std::nullopt;
    if (qv::io::StampOf(path) == before) matched[path] = before;
    return base;
}

bool JournalFolder::Load(qv::io::IoError* error) {
    listing_ = {};
    if (!journals_.ReadAll(listing_, error)) return false;
    folded_ = Fold(listing_.journals, [this](const std::string& hash) { return LoadBase(hash); }, &notes_,
                   &sentences_);
    highest_ = notes_.highestId;
    return true;
}

bool JournalFolder::EnsureBase(bool sample, qv::io::IoError* error) {
    Journals::Listing listing;
    if (!journals_.ReadAll(listing, error)) return false;
    for (const JournalRead& j : listing.journals)
        for (const JournalRead::Line& line : j.lines)
            if (line.kind == JournalLine::Kind::Base) return true;
    ViewBytes base;
    if (!ReadViews(base, error)) return false;
    const std::string hash = BaseHash(base);
    const std::string path = BasePath(hash);
    if (!journals_.MakeFolder(error)) return false;
    // Two computers taking the same files write the same base under the same name.
    if (!LoadBase(hash)) {
        bool missing = false;
        if (!qv::io::IsRegularNoFollow(path, &missing) && !missing)
            return qv::io::Fail(error, Op::Check, path, qv::io::IoError::kNotRegular);
        if (!qv::io::WriteFileAtomic(path, BaseToText(base), error)) return false;
    }
    JournalLine line;
    line.kind = JournalLine::Kind::Base;
    line.fields = {hash, sample ? "sample" : "data"};
    return Commit({line}, error);
}

bool JournalFolder::Commit(std::vector<JournalLine> lines, qv::io::IoError* error,
                           std::vector<Journals::End>* seen, std::vector<JournalLine>* written,
                           bool* filesHeld) {
    // Each journal's end alone: the next sequence, and the order to come after, an
    // action costs no reading of the journals whole.
    std::vector<Journals::End> ends;
    if (!journals_.Ends(ends, error)) return false;  // the append cuts a torn line itself
    if (filesHeld) *filesHeld = StampHolds(ends);
    std::int64_t seq = 1, after = 0;
    for (const Journals::End& end : ends) {
        if (end.device == device_) seq = end.seq + 1;
        // After every line this computer holds, whatever its clock says.
        after = std::max(after, end.order);
    }
    const qv::Seconds now = clock_();
    std::string text;
    for (JournalLine& line : lines) {
        line.device = device_;
        line.seq = seq++;
        if (line.time == 0) line.time = now;
        line.order = std::max(line.time, after + 1);
        after = line.order;
        text += line.ToText();
    }
    std::vector<Journals::End> holds = ends;
    if (seen) *seen = std::move(ends);
    if (!journals_.Append(device_, text, folder_.ModelFile(), error)) return false;
    // What the files hold once the action has written them: what they held, and these lines.
    committed_.clear();
    for (Journals::End& end : holds)
        if (end.device == device_ && !lines.empty()) {
            end = {device_, lines.back().seq, lines.back().order};
            committed_ = holds;  // (this computer's journal is one of them)
        }
    if (written) *written = std::move(lines);
    return true;
}

bool JournalFolder::Start(std::vector<std::string>* written, qv::io::IoError* error,
                         std::vector<std::string>* parked, TakenIn* taken) {
    std::vector<std::string> paths;
    for (const FolderFile& v : FolderFiles())
        if (!(folder_.*v.path)().empty()) paths.push_back((folder_.*v.path)());
    qv::io::Leftovers left;
    qv::io::CleanLeftovers(paths, left);
    const Edited local = EditedHere();
    if (!journals_.CutTorn(device_, error) || !Load(error)) return false;
    if (notes_.baseTaken && notes_.missingBases.empty()) {
        ViewBytes now;
        Unreadable unreadable;
        ReadViews(now, unreadable);
        for (std::string ViewBytes::*file : unreadable) now.*file = folded_.*file;  // nothing to take
        TakenIn found;
        std::vector<JournalLine> lines = LinesForOutsideEdits(now, local, found);
        // A sync tool's copy may hold another computer's outside edit: what it adds is
        // kept the same way (never what it lacks: it is one version among several), and
        // the copy is then parked with the others.
        for (const ConflictCopy& copy : FindConflictCopies(folder_)) {
            std::string bytes;
            if (!ReadCopy(copy, bytes)) continue;
            if (copy.of == folder_.LogPath()) LogEdits(bytes, false, lines, found);
            else if (copy.of == folder_.BookPath()) BookEdits(bytes, false, lines, found);
        }
        if (!lines.empty() && (!Commit(std::move(lines), error) || !Load(error))) return false;
        if (taken) *taken = found;
        // The files as read above: nothing has written them since.
        if (!BringViewsUp(now, unreadable, written, error)) return false;
    } else if (!BringViewsUp(written, error)) {
        return false;
    }
    ParkCopies(parked);
    // The ends as read for the fold: a line that arrived since is not one the files hold.
    std::vector<Journals::End> read;
    for (const JournalRead& j : listing_.journals) {
        read.push_back(EndOf(j));
        // (A journal cut mid-line by its sync is named as it stands, or the stamp would
        // never hold while that computer is away.)
        read.back().size = j.tornBytes > 0 ? -1 : j.wholeSize;
    }
    WriteStamp(read);
    return true;
}

bool JournalFolder::Follow(bool& moved, std::vector<std::string>* written, qv::io::IoError* error,
                          std::vector<std::string>* parked, TakenIn* taken) {
    const bool copies = !FindConflictCopies(folder_).empty();
    moved = copies || !StampHolds();
    if (!moved) return true;
    tailSentences_.clear();
    tailTaken_ = !copies && FollowTail(written, tailSentences_);
    return tailTaken_ || Start(written, error, parked, taken);
}

namespace {

// Held to every rule a journal line is read with: what could not be replayed is left.
bool Replayable(JournalLine l) {
    l.device = "@x", l.seq = 1, l.time = 1;
    const std::string text = l.ToText();
    return ParseJournalLine(std::string_view(text).substr(0, text.size() - 2)).has_value();
}

JournalLine LineOf(JournalLine::Kind kind, std::vector<std::string> fields) {
    JournalLine l;
    l.kind = kind;
    l.fields = std::move(fields);
    return l;
}

// A rule book's articles by number (whole lines, without their ends) and its header's
// implement fields (names and weights, 8 of them; empty when the header has not all).
struct BookParts {
    std::map<std::int64_t, std::string> articles;
    std::vector<std::string> implements;
};

BookParts PartsOf(std::string_view book) {
    BookParts parts;
    bool header = true;
    qv::ForEachLine(book, [&](const qv::Line& line) {
        std::vector<std::string_view> f;
        qv::SplitFields(line.text, f);
        if (std::exchange(header, false)) {
            if (f.size() >= 12) parts.implements.assign(f.begin() + 4, f.begin() + 12);
            return;
        }
        std::int64_t number = 0;
        if (line.terminated && f.size() == 14 && qv::ReadPlainDigits(f[0], number))
            parts.articles.emplace(number, std::string(line.text));
    });
    return parts;
}

std::optional<std::string> BalanceOf(std::string_view balance) {
    std::vector<std::string_view> f;
    qv::SplitFields(balance, f);
    if (f.size() <= PointBalance::kBalanceField) return std::nullopt;
    return std::string(f[PointBalance::kBalanceField]);
}

// The lines of a and b between what they share at the start and at the end, whole
// lines only.
std::pair<std::string_view, std::string_view> DifferingLines(std::string_view a, std::string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    size_t head = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin());
    head = head == 0 ? 0 : a.rfind('\n', head - 1) + 1;  // npos + 1: none, from the start
    size_t tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    // The shared end starts a line in both.
    const size_t ea = a.size() - tail, eb = b.size() - tail;
    const bool lineStart = (ea == 0 || a[ea - 1] == '\n') && (eb == 0 || b[eb - 1] == '\n');
    const size_t end = a.substr(ea, tail).find('\n');
    const size_t skip = lineStart ? 0 : end == std::string_view::npos ? tail : end + 1;
    return {a.substr(head, ea + skip - head), b.substr(head, eb + skip - head)};
}

}  // namespace

void JournalFolder::LogEdits(std::string_view now, bool local, std::vector<JournalLine>& lines,
                             TakenIn& taken) const {
    // The fold's records by key (every field but the mark), in the log or the trash.
    struct Held {
        std::string id;
        std::string flag;
        bool live;
        bool matched = false;
    };
    // The lines both logs share at either end are the same records, matched already: only
    // those between are looked at (another computer's lines touch the end alone).
    const auto [was, is] = DifferingLines(folded_.log, now);
    now = is;
    std::multimap<std::string, Held> held;
    qv::ForEachLine(was, [&](const qv::Line& line) {
        if (line.terminated && IsSoundRecord(line.text))
            held.emplace(RecordKey(line.text), Held{std::string(line.text.substr(0, line.text.find('\t'))),
                                                    std::string(qv::FieldAt(line.text, 5).value_or("")), true});
    });
    for (const Trash::Entry& e : Trash::Parse(folded_.trash).entries)
        if (e.kind == Trash::Kind::LogRecord) held.emplace(RecordKey(e.payload), Held{{}, {}, false});
    // The line that made each live sentence, by its identifier, in log order (made only
    // when a mark or a removal asks).
    std::multimap<std::string, LineRef> refs;
    bool refsMade = false;
    const auto RefOf = [&](const std::string& id) -> std::optional<LineRef> {
        if (!std::exchange(refsMade, true))
            for (const FoldedSentence& s : sentences_)
                if (s.live) refs.emplace(s.id, s.ref);
        const auto r = refs.find(id);
        if (r == refs.end()) return std::nullopt;
        LineRef ref = r->second;
        refs.erase(r);
        return ref;
    };
    std::vector<JournalLine> marks, found;
    const auto Match = [&](Held& h, std::string_view record) {
        h.matched = true;
        const std::string_view flag = qv::FieldAt(record, 5).value_or("");
        if (!local || !h.live || h.flag == flag) return;
        if (const std::optional<LineRef> ref = RefOf(h.id))
            marks.push_back(LineOf(JournalLine::Kind::Mark, {ref->origin, ref->n, std::string(flag)}));
    };
    // First each record the fold holds under its own identifier; then, identifier aside,
    // those another computer's fold gave another second (it held other journal lines).
    std::vector<std::string_view> unmatched;
    qv::ForEachLine(now, [&](const qv::Line& line) {
        if (!line.terminated || !IsSoundRecord(line.text)) return;
        for (auto [h, last] = held.equal_range(RecordKey(line.text)); h != last; ++h)
            if (!h->second.matched) return Match(h->second, line.text);
        unmatched.push_back(line.text);
    });
    const auto IdAside = [](std::string_view key) { return std::string(key.substr(key.find('\t'))); };
    std::multimap<std::string, Held*> aside;
    for (auto& [key, h] : held)
        if (!h.matched) aside.emplace(IdAside(key), &h);
    for (std::string_view record : unmatched) {
        auto [a, last] = aside.equal_range(IdAside(RecordKey(record)));
        while (a != last && a->second->matched) ++a;
        if (a != last) {
            Match(*a->second, record);
            continue;
        }
        std::vector<std::string_view> f;
        qv::SplitFields(record, f);
        JournalLine l = LineOf(JournalLine::Kind::Found, {});
        for (size_t i : {0, 5, 1, 2, 3, 4, 6, 7, 8, 9, 10}) l.fields.emplace_back(f[i]);
        if (!Replayable(l)) continue;
        found.push_back(std::move(l));
        ++taken.records;
    }
    // A sentence no longer in the file was taken out by whatever edited it; one whose
    // identifier a new record carries was changed there: it goes for good, so the record
    // as edited keeps the identifier (the journals keep the version before).
    std::multiset<std::string> foundIds;
    for (const JournalLine& l : found) foundIds.insert(l.fields[0]);
    if (local)
        for (const auto& [key, h] : held) {
            if (h.matched || !h.live) continue;
            const std::optional<LineRef> ref = RefOf(h.id);
            if (!ref) continue;
            lines.push_back(LineOf(JournalLine::Kind::Drop, {ref->origin, ref->n}));
            const auto edited = foundIds.find(h.id);
            if (edited == foundIds.end()) {
                ++taken.removed;
                continue;
            }
            foundIds.erase(edited);
            lines.push_back(LineOf(JournalLine::Kind::Purge, {ref->origin, ref->n}));
            --taken.records;
            ++taken.recordsChanged;
        }
    taken.marked += marks.size();
    for (auto* part : {&marks, &found}) std::move(part->begin(), part->end(), std::back_inserter(lines));
}

void JournalFolder::BookEdits(std::string_view now, bool local, std::vector<JournalLine>& lines,
                              TakenIn& taken) const {
    const BookParts was = PartsOf(folded_.book), is = PartsOf(now);
    for (const auto& [number, text] : is.articles) {
        const auto held = was.articles.find(number);
        if (held != was.articles.end() && (!local || held->second == text)) continue;
        std::vector<std::string_view> f;
        qv::SplitFields(text, f);
        JournalLine l = LineOf(JournalLine::Kind::Rule, {f.begin(), f.end()});
        l.fields.emplace_back(held == was.articles.end() ? "new" : "edit");
        if (!Replayable(l)) continue;
        lines.push_back(std::move(l));
        ++(held == was.articles.end() ? taken.articles : taken.articlesChanged);
    }
    if (!local) return;
    for (const auto& [number, text] : was.articles)
        if (!is.articles.count(number)) {
            lines.push_back(LineOf(JournalLine::Kind::Unrule, {std::to_string(number)}));
            ++taken.articlesChanged;
        }
    if (is.implements.size() == 8 && is.implements != was.implements) {
        JournalLine l = LineOf(JournalLine::Kind::Implements, is.implements);
        if (Replayable(l)) {
            lines.push_back(std::move(l));
            taken.implementsChanged = true;
        }
    }
}

std::vector<JournalLine> JournalFolder::LinesForOutsideEdits(const ViewBytes& now, Edited local,
                                                             TakenIn& taken) const {
    // Additions are kept whatever brought them. Removals and changes only where this
    // computer's files were edited since it last wrote them with every journal line in
    // them: a file a sync tool delivered may just be older, and taking what it lacks
    // would undo work.
    std::vector<JournalLine> lines;
    if (now.log != folded_.log) LogEdits(now.log, local.log, lines, taken);
    if (now.book != folded_.book) BookEdits(now.book, local.book, lines, taken);
    if (local.balance && now.balance != folded_.balance) {
        const std::optional<std::string> is = BalanceOf(now.balance), was = BalanceOf(folded_.balance);
        JournalLine l = LineOf(JournalLine::Kind::Adjust, {is.value_or("")});
        if (is && is != was && Replayable(l)) {
            lines.push_back(std::move(l));
            taken.balance = true;
        }
    }
    return lines;
}

std::string JournalFolder::StampPath() const {
    // Kept on this computer, outside the folder: a sync tool has no business with it, and
    // its sizes and times are this computer's own.
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string dir = state && *state ? std::string(state) : home && *home ? std::string(home) + "/.local/state" : "";
    if (dir.empty()) return {};
    std::string where = folder_.Dir().empty() ? "." : folder_.Dir();
    if (char* real = ::realpath(where.c_str(), nullptr)) {
        where = real;
        std::free(real);
    }
    ViewBytes key;
    key.log = where + "\n" + device_;
    return dir + "/quorvel/" + BaseHash(key) + ".stamp";
}

std::string JournalFolder::StampText(const std::vector<Journals::End>& ends) const {
    std::string text = "qs1\r\n";
    for (const Journals::End& end : ends) {
        // The journal file itself too: one made again with the same lines (a folder put
        // back from a copy) is not the one whose lines the files were seen to hold.
        const qv::io::FileStamp st = qv::io::StampOf(journals_.PathOf(end.device));
        text += "j\t" + end.device + "\t" + std::to_string(end.seq) + "\t" + std::to_string(end.order) + "\t" +
                std::to_string(st.inode) + "\t" + std::to_string(st.ctimeNs) + "\t" +
                // Where the lines the files hold end, where that is known: a line that
                // arrived since lies after it, for the next take-in to read.
                std::to_string(end.size >= 0 ? end.size : st.size) + "\r\n";
    }
    for (const FolderFile& v : FolderFiles()) {
        const std::string& path = (folder_.*v.path)();
        if (path.empty()) continue;
        const qv::io::FileStamp st = qv::io::StampOf(path);
        text += "v\t" + std::string(v.name) + "\t" + std::to_string(st.size) + "\t" +
                std::to_string(st.mtimeNs) + "\t" + std::to_string(st.ctimeNs) + "\t" +
                std::to_string(st.inode) + "\r\n";
    }
    return text;
}

namespace {

// A small file of this computer's state folder, written whole without waiting for the
// disk (a lost one costs no more than a full look), never through a link.
void WriteStateFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    const std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    bool missing = false;
    if (!qv::io::IsRegularNoFollow(path, &missing) && !missing) return;  // never through a link
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!whole || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace

void JournalFolder::WriteStamp() const {
    std::vector<Journals::End> ends;
    if (!committed_.empty()) WriteStamp(committed_);
    else if (journals_.Ends(ends)) WriteStamp(ends);
}

void JournalFolder::WriteStamp(const std::vector<Journals::End>& ends) const {
    const std::string path = StampPath();
    if (path.empty()) return;
    WriteStateFile(path, StampText(ends) + (highest_ ? "i\t" + std::to_string(*highest_) + "\r\n" : ""));
}

JournalFolder::News JournalFolder::Untold() const {
    News news;
    const std::string path = StampPath();
    if (path.empty()) return news;
    // What was told, one line each: a refused line by its journal and place, the number
    // of histories met.
    std::string told, text;
    const std::string toldPath = path.substr(0, path.rfind('.')) + ".told";
    ReadNoFollow(toldPath, told, 1 << 20, nullptr);
    // Noted as told; whether it was before.
    const auto tell = [&](const std::string& line) {
        text += line;
        return told.find(line) == std::string::npos;
    };
    for (const JournalRead& j : listing_.journals) {
        size_t fresh = 0;
        for (const JournalRead::Refused& r : j.refused)
            fresh += tell("r\t" + j.device + "\t" + std::to_string(r.offset) + "\r\n");
        if (fresh > 0) news.refused.emplace_back(journals_.PathOf(j.device), fresh);
    }
    if (notes_.dataBases >= 2 && tell("h\t" + std::to_string(notes_.dataBases) + "\r\n"))
        news.histories = notes_.dataBases;
    if (text != told) WriteStateFile(toldPath, text);
    return news;
}

bool JournalFolder::StampHolds() const {
    std::vector<Journals::End> ends;
    return journals_.Ends(ends) && StampHolds(ends);
}

std::optional<JournalFolder::KeptStamp> JournalFolder::ReadStamp() const {
    KeptStamp stamp;
    const std::string path = StampPath();
    if (path.empty() || !ReadNoFollow(path, stamp.text, 1 << 20, nullptr) || stamp.text.empty())
        return std::nullopt;
    // Its last line: the highest identifier the files' sentences were ever given.
    const size_t at = stamp.text.rfind("\ni\t");
    if (at != std::string::npos) {
        std::int64_t highest = 0;
        if (qv::ReadPlainDigits(qv::LineOf(std::string_view(stamp.text).substr(at + 3)).text, highest))
            stamp.highest = highest;
        stamp.text.resize(at + 1);
    }
    return stamp;
}

std::string_view JournalFolder::KeptStamp::JournalPart(std::string_view text) {
    return text.substr(0, text.find("\nv\t"));
}

std::string_view JournalFolder::KeptStamp::FilePart(std::string_view text) {
    const size_t at = text.find("\nv\t");
    return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

bool JournalFolder::StampHolds(const std::vector<Journals::End>& ends) const {
    const std::optional<KeptStamp> kept = ReadStamp();
    if (!kept || kept->text != StampText(ends)) return false;
    highest_ = kept->highest;
    return true;
}

void JournalFolder::Gave(std::string_view id) {
    std::int64_t n = 0;
    if (highest_ && qv::ReadPlainDigits(id, n)) highest_ = std::max(*highest_, n);
}

bool JournalFolder::FollowTail(std::vector<std::string>* written, std::vector<FoldedSentence>& sentences) {
    const std::optional<KeptStamp> kept = ReadStamp();
    std::vector<Journals::End> ends;
    if (!kept || !kept->highest || !journals_.Ends(ends)) return false;
    // The files are as this computer left them: only the journals moved.
    const std::string now = StampText(ends);
    if (KeptStamp::FilePart(now).empty() || KeptStamp::FilePart(kept->text) != KeptStamp::FilePart(now)) return false;
    // Each journal the stamp names, the same file grown, and no other.
    struct Held {
        std::int64_t seq = 0, order = 0, inode = 0, size = 0;
    };
    std::map<std::string, Held, std::less<>> held;
    std::pair<std::int64_t, std::string> last{0, {}};  // the files' last line in fold order
    qv::ForEachLine(kept->text, [&](const qv::Line& line) {
        std::vector<std::string_view> f;
        qv::SplitFields(line.text, f);
        if (f.size() != 7 || f[0] != "j") return;
        const Held h{qv::ReadInt64(f[2]), qv::ReadInt64(f[3]), qv::ReadInt64(f[4]), qv::ReadInt64(f[6])};
        held[std::string(f[1])] = h;
        last = std::max(last, std::pair(h.order, std::string(f[1])));
    });
    std::vector<JournalRead> tails;
    tailFrom_.clear();
    for (Journals::End& end : ends) {
        // A journal the stamp does not name is a computer's first lines here: all new.
        const auto found = held.find(end.device);
        const bool known = found != held.end();
        const Held h = known ? found->second : Held{};
        if (known) held.erase(found);
        tailFrom_.push_back({end.device, h.seq, h.order});
        if (known) end.size = h.size;
        const std::string file = journals_.PathOf(end.device);
        const qv::io::FileStamp st = qv::io::StampOf(file);
        if ((known && static_cast<std::int64_t>(st.inode) != h.inode) || st.size < h.size) return false;
        if (end.seq == h.seq) continue;
        JournalRead tail;
        tail.device = end.device;
        if (!Journals::ReadFrom(file, h.size, kMaxTail, tail) || !tail.refused.empty() ||
            tail.lines.empty() || tail.lines.front().seq != h.seq + 1 ||
            (tail.tornBytes > 0 && end.device == device_))
            return false;
        for (const JournalRead::Line& line : tail.lines)
            if (std::pair(line.order, end.device) <= last) return false;
        // The stamp names what was read, not what may have arrived since.
        end = {end.device, tail.lines.back().seq, tail.lines.back().order, tail.wholeSize};
        tails.push_back(std::move(tail));
    }
    if (tails.empty() || !held.empty()) return false;  // a journal gone: the whole way
    // Appends go on whole lines only, as bringing the files up does.
    for (const std::string* p : {&folder_.LogPath(), &folder_.ReasonsPath(), &folder_.LedgerPath()})
        if (!p->empty() && !EndsWholeLine(*p)) return false;
    TailStart start;
    if (!folder_.BalancePath().empty() &&
        ReadNoFollow(folder_.BalancePath(), start.balance, kMaxTail, nullptr) == false)
        return false;
    if (!folder_.LedgerPath().empty() &&
        Ledger(folder_.LedgerPath()).LastBalance(start.ledgerLast) == qv::io::ReadStatus::Unreadable)
        return false;
    std::optional<TailViews> tail = FoldTail(tails, start, *kept->highest);
    if (!tail) return false;
    const Backups backups(folder_.BackupFolder(), clock_);
    const std::pair<const std::string*, std::string*> views[] = {
        {&folder_.LogPath(), &tail->log}, {&folder_.ReasonsPath(), &tail->reasons},
        {&folder_.LedgerPath(), &tail->ledger}};
    for (const auto& [where, add] : views) {
        if (where->empty() || add->empty()) continue;
        if (!PutView(backups, *where, *add, true, nullptr)) return false;
        if (written) written->push_back(*where);
    }
    if (!folder_.BalancePath().empty() && tail->balance != start.balance) {
        if (!PutView(backups, folder_.BalancePath(), tail->balance, false, nullptr)) return false;
        if (written) written->push_back(folder_.BalancePath());
    }
    highest_ = tail->highestId;
    sentences = std::move(tail->sentences);
    tailTo_ = ends;
    WriteStamp(ends);
    return true;
}

JournalFolder::Edited JournalFolder::EditedHere() const {
    Edited edited;
    const std::optional<KeptStamp> kept = ReadStamp();
    std::vector<Journals::End> ends;
    if (!kept || !journals_.Ends(ends) || !FindConflictCopies(folder_).empty()) return edited;
    if (KeptStamp::JournalPart(kept->text) != KeptStamp::JournalPart(StampText(ends))) return edited;
    // Each file as the stamp saw it: still the same file (inode), written in place.
    std::map<std::string, std::string, std::less<>> inodes;
    qv::ForEachLine(kept->text, [&](const qv::Line& line) {
        std::vector<std::string_view> f;
        qv::SplitFields(line.text, f);
        if (f.size() == 6 && f[0] == "v") inodes[std::string(f[1])] = std::string(f[5]);
    });
    const auto inPlace = [&](std::string_view name, const std::string& file) {
        const auto was = inodes.find(name);
        return !file.empty() && was != inodes.end() && was->second == std::to_string(qv::io::StampOf(file).inode);
    };
    edited.log = inPlace("test.log", folder_.LogPath());
    edited.book = inPlace("test.dat", folder_.BookPath());
    edited.balance = inPlace("user.dat", folder_.BalancePath());
    return edited;
}

void JournalFolder::ParkCopies(std::vector<std::string>* parked) const {
    const std::string& conflicts = folder_.ConflictFolder();
    if (conflicts.empty()) return;
    std::set<std::string> moved;
    for (const ConflictCopy& copy : FindConflictCopies(folder_)) {
        std::string bytes;
        if (!ReadCopy(copy, bytes) || !HoldsNothingNew(copy.of, bytes)) continue;
        // Only a real folder takes them: a link there would carry them out of the folder.
        if (!qv::io::MakeRealFolder(conflicts)) return;
        std::string target = conflicts + '/' + copy.name;
        struct stat st {};
        for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n)
            target = conflicts + '/' + std::to_string(n) + '-' + copy.name;
        if (qv::io::Sys().rename(copy.path.c_str(), target.c_str()) == 0) {
            if (parked) parked->push_back(copy.name);
            moved.insert(target.substr(conflicts.size() + 1));
        }
    }
    if (!moved.empty()) TrimConflicts(moved);
}

void JournalFolder::TrimConflicts(const std::set<std::string>& keep) const {
    const std::string& conflicts = folder_.ConflictFolder();
    if (!qv::io::IsRealFolder(conflicts)) return;
    // Like the backups: the larger of three times the folder's files and 100 MB.
    std::int64_t budget = conflictBudget_;
    if (budget <= 0) {
        std::int64_t files = 0;
        for (const FolderFile& v : FolderFiles())
            if (!(folder_.*v.path)().empty()) files += std::max<std::int64_t>(0, qv::io::FileSize((folder_.*v.path)()));
        budget = std::max(Backups::kMinBudget, Backups::kBudgetTimes * files);
    }
    struct Kept {
        std::int64_t mtimeNs;
        std::string path;
        std::int64_t size;
    };
    std::vector<Kept> older;
    std::int64_t total = 0;
    DIR* dir = ::opendir(conflicts.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st {};
        const std::string path = conflicts + '/' + name;
        // Only the copies themselves: never a link, and nothing through one.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        total += st.st_size;
        if (!keep.count(name))
            older.push_back({st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, path, st.st_size});
    }
    ::closedir(dir);
    std::sort(older.begin(), older.end(), [](const Kept& a, const Kept& b) { return a.mtimeNs < b.mtimeNs; });
    for (const Kept& k : older) {
        if (total <= budget) break;
        if (qv::io::Sys().unlink(k.path.c_str()) == 0) total -= k.size;
    }
}

namespace {

// A sentence as a copy of the log and the fold may both hold it: its second aside (the
// fold may have moved it) and its mark.
std::string SentenceKey(std::string_view record) { return RecordKey(WithField(record, 0, "")); }

}  // namespace

bool JournalFolder::HoldsNothingNew(const std::string& of, std::string_view copy) const {
    if (of == folder_.LogPath()) {
        std::multiset<std::string> known;
        qv::ForEachLine(folded_.log, [&](const qv::Line& line) {
            if (line.terminated) known.insert(SentenceKey(line.text));
        });
        for (const Trash::Entry& e : Trash::Parse(folded_.trash).entries)
            if (e.kind == Trash::Kind::LogRecord) known.insert(SentenceKey(e.payload));
        bool all = true;
        qv::ForEachLine(copy, [&](const qv::Line& line) {
            if (!all || !line.terminated || line.text.empty()) return;
            const auto found = known.find(SentenceKey(line.text));
            if (found == known.end()) all = false;
            else known.erase(found);
        });
        return all;
    }
    return true;
}

bool JournalFolder::BringViewsUp(std::vector<std::string>* written, qv::io::IoError* error) {
    ViewBytes now;
    Unreadable unreadable;
    ReadViews(now, unreadable);
    return BringViewsUp(now, unreadable, written, error);
}

bool JournalFolder::PutView(const Backups& backups, const std::string& path, std::string_view bytes,
                            bool append, qv::io::IoError* error) const {
    if (append) {
        qv::io::AppendMode mode;
        mode.like = folder_.ModelFile();
        mode.durable = false;
        return qv::io::AppendLine(path, bytes, error, mode);
    }
    const Backups::OnReplace keep(backups, path);
    return qv::io::WriteFileAtomic(path, bytes, error, false);
}

bool JournalFolder::BringViewsUp(const ViewBytes& now, const Unreadable& unreadable,
                                 std::vector<std::string>* written, qv::io::IoError* error) {
    // Nothing is written while a named base has not arrived: the fold would lack it.
    if (!notes_.missingBases.empty() || !notes_.baseTaken)
        return qv::io::Fail(error, Op::Read, journals_.Folder(), ENOENT);
    const Backups backups(folder_.BackupFolder(), clock_);
    for (const FolderFile& v : FolderFiles()) {
        const std::string& path = (folder_.*v.path)();
        const std::string &is = now.*v.bytes, &to = folded_.*v.bytes;
        if (path.empty() || std::count(unreadable.begin(), unreadable.end(), v.bytes) || is == to) continue;
        // The files are views of the journals, which are the record: they are written
        // without waiting for the disk (the stamp finds a file a power cut took back).
        // Lines that only came after what the file holds are appended; nothing is replaced.
        const bool grows = to.starts_with(is) && (is.empty() || is.back() == '\n');
        if (!PutView(backups, path, grows ? std::string_view(to).substr(is.size()) : std::string_view(to), grows,
                     error))
            return false;
        if (written) written->push_back(path);
    }
    return true;
}

}  // namespace qv::records
