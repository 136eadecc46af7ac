#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/Backups.h"
#include "records/DataFolder.h"
#include "records/Fold.h"
#include "records/Journal.h"
#include "rulebook/Clock.h"
#include "text/IoError.h"

namespace qv::records {

// What a start took in from files changed by something else.
struct TakenIn {
    size_t records = 0;          // log records no journal held (kept as "found" lines)
    size_t articles = 0;         // articles under numbers the journals left free
    size_t removed = 0;          // sentences taken out of the log (to the trash, no points)
    size_t recordsChanged = 0;   // records changed in place (the edited one takes their place)
    size_t marked = 0;           // sentences marked executed or not
    size_t articlesChanged = 0;  // articles changed or taken out of the rule book
    bool implementsChanged = false;
    bool balance = false;        // the balance set in its file
};

// A data folder whose truth is its journals: this computer appends its own, every
// other file is brought up to the fold of all of them.
class JournalFolder {
public:
    JournalFolder(DataFolder folder, std::string device, qv::Clock clock = nullptr);

    const DataFolder& Folder() const { return folder_; }
    const Journals& Files() const { return journals_; }

    // The folder's files as they stand, read without following a link to a missing file.
    bool ReadViews(ViewBytes& out, qv::io::IoError* error = nullptr) const;
    // The same, passing over a file that cannot be read as one (a folder, a FIFO, a link,
    // no read permission): it is named in unreadable (its member of ViewBytes),
    // left as it is, and the windows that use it say what is wrong with it.
    using Unreadable = std::vector<std::string ViewBytes::*>;
    void ReadViews(ViewBytes& out, Unreadable& unreadable) const;

    // Whether the folder's files can be taken as a base as they stand: each one a file
    // that reads (or none at all), every line of the log a whole record, every line of
    // the rule book after its header an article, the balance file whole. Damaged files
    // are left to the repairs the program offers at start; the folder is taken in at
    // the first start that finds them whole.
    bool ReadsWhole() const;

    // Takes the folder's files as they stand into the journals once, as its base: written
    // beside the journals as "base-<hash>.snap" and named by one line of this computer's
    // journal. Nothing is done when a journal already names a base. sample: the files are
    // the samples the program laid out itself (they bring no state when joining another
    // computer's folder).
    bool EnsureBase(bool sample, qv::io::IoError* error = nullptr);

    // Appends this computer's lines (each given without device, sequence and time; they
    // are filled in here) and syncs them: the commit of an action. seen receives the ends
    // of the journals the lines come after, written the lines as written; filesHeld whether
    // this computer's stamp said, just before the append, that the files held every line.
    bool Commit(std::vector<JournalLine> lines, qv::io::IoError* error = nullptr,
                std::vector<Journals::End>* seen = nullptr, std::vector<JournalLine>* written = nullptr,
                bool* filesHeld = nullptr);

    // Reads every journal and folds them.
    bool Load(qv::io::IoError* error = nullptr);
    const ViewBytes& Folded() const { return folded_; }
    const FoldNotes& Notes() const { return notes_; }
    // Every sentence the journals decided, with its identifier in the log.
    const std::vector<FoldedSentence>& Sentences() const { return sentences_; }
    std::vector<FoldedSentence> TakeSentences() { return std::move(sentences_); }
    const Journals::Listing& Listing() const { return listing_; }
    // Lets go of the last read and its fold.
    void Release() {
        listing_ = {};
        folded_ = {};
        sentences_ = {};
    }

    // Writes each file whose bytes differ from the fold (atomically, the version replaced
    // kept in the backups; one the fold only adds lines to gets them appended); written
    // lists the files written.
    bool BringViewsUp(std::vector<std::string>* written = nullptr, qv::io::IoError* error = nullptr);

    // What a start does: this computer's torn last line is cut (a kill during an append),
    // what an interrupted write left beside a file is cleared, the journals are read and
    // the files brought up to them; then a sync tool's conflict copies of the files that
    // hold nothing the journals lack are moved into conflicts/ (parked, by bare name).
    // Records and articles something else added to the log or the rule book (another
    // program, a text editor, a copy made before its journal line arrived) are taken in
    // as lines first (found, rule) so they are kept. Where the files were edited on this
    // computer (EditedHere), what the edit took out or changed is taken in too: records
    // removed (drop) or marked, articles changed or removed, the implements, the balance.
    bool Start(std::vector<std::string>* written = nullptr, qv::io::IoError* error = nullptr,
               std::vector<std::string>* parked = nullptr, TakenIn* taken = nullptr);

    // Start, unless this computer's stamp says the files hold every journal line and
    // nothing changed them since (moved: false, nothing read but the journals' ends).
    bool Follow(bool& moved, std::vector<std::string>* written = nullptr, qv::io::IoError* error = nullptr,
                std::vector<std::string>* parked = nullptr, TakenIn* taken = nullptr);
    // Whether the last Follow took the lines in from the files' ends alone (see FollowTail),
    // and the sentences those lines decided.
    bool TookTail() const { return tailTaken_; }
    std::vector<FoldedSentence> TakeTailSentences() { return std::move(tailSentences_); }
    // The journal ends the files held before those lines, and after.
    const std::vector<Journals::End>& TailFrom() const { return tailFrom_; }
    const std::vector<Journals::End>& TailTo() const { return tailTo_; }
    // A sentence this computer decided got identifier id (the stamp keeps the highest).
    void Gave(std::string_view id);

    // Notes on this computer (its state folder, not the data folder) which journal lines
    // the files hold and how the files looked when they did: a start that finds both
    // unchanged has nothing to bring up. A hint only: written without a sync, and a lost
    // or torn one costs no more than a full start.
    // Without ends: those the last commit left (what the files hold once its action has
    // written them), or else the journals' ends now.
    void WriteStamp() const;
    void WriteStamp(const std::vector<Journals::End>& ends) const;  // ends: the lines they hold
    // Whether the stamp says the files hold every journal line and are as they were left.
    bool StampHolds() const;

    // What the last read found that this computer has not told the user yet, noted as
    // told: lines refused in each journal (its path, how many), and histories met (two or
    // more folders kept apart before the journals, all taken in; 0: none new).
    struct News {
        std::vector<std::pair<std::string, size_t>> refused;
        size_t histories = 0;
    };
    News Untold() const;

    // The bytes conflicts/ may hold (0: like the backups, the larger of three times the
    // folder's files and 100 MB); parking a copy removes the oldest beyond it.
    void SetConflictBudget(std::int64_t bytes) { conflictBudget_ = bytes; }

    // Whether a copy of one of the folder's files (of: its path) holds nothing the journals
    // lack: every record of a log copy is a sentence the fold knows (in the log or the
    // trash, its identifier and mark aside). The other files are made from the journals
    // alone on every computer (an edit made there outside the program is taken in as
    // journal lines where it was made), so their copies hold nothing of their own.
    bool HoldsNothingNew(const std::string& of, std::string_view copy) const;

private:
    // Brings the files up without folding every journal, where the stamp says they are as
    // this computer left them and every line that came since follows all they hold and
    // needs nothing earlier (FoldTail): only the new lines are read, the files' ends
    // appended. False (nothing or some appended, no stamp written) where it cannot: the
    // whole start follows.
    bool FollowTail(std::vector<std::string>* written, std::vector<FoldedSentence>& sentences);
    bool PutView(const Backups& backups, const std::string& path, std::string_view bytes, bool append,
                 qv::io::IoError* error) const;
    void ParkCopies(std::vector<std::string>* parked) const;
    // Keeps conflicts/ within its budget, the oldest copies going first; keep: the names
    // parked just now, which stay.
    void TrimConflicts(const std::set<std::string>& keep) const;
    std::optional<ViewBytes> LoadBase(const std::string& hash) const;
    std::string StampPath() const;
    std::string StampText(const std::vector<Journals::End>& ends) const;
    // This computer's stamp as kept: its text (without the last line) and the highest
    // identifier that line names.
    struct KeptStamp {
        std::string text;
        std::optional<std::int64_t> highest;
        // A stamp's lines naming the journals, and those naming the files.
        static std::string_view JournalPart(std::string_view text);
        static std::string_view FilePart(std::string_view text);
    };
    std::optional<KeptStamp> ReadStamp() const;
    bool StampHolds(const std::vector<Journals::End>& ends) const;
    // Which files were edited on this computer since it last wrote them (see EditedHere).
    struct Edited {
        bool log = false, book = false, balance = false;
    };
    // The lines that keep what the files hold and the fold lacks (see Start); local: the
    // files edited here, whose removals and changes are taken too.
    std::vector<JournalLine> LinesForOutsideEdits(const ViewBytes& now, Edited local, TakenIn& taken) const;
    void LogEdits(std::string_view now, bool local, std::vector<JournalLine>& lines, TakenIn& taken) const;
    void BookEdits(std::string_view now, bool local, std::vector<JournalLine>& lines, TakenIn& taken) const;
    // The files a change was made to on this computer: its stamp says they held every
    // journal line there is now, no sync tool has left a copy beside them, and the file
    // was written where it stands. A sync tool always puts another computer's version in
    // place of the file (a new file renamed over it), and that version may just be older.
    Edited EditedHere() const;
    std::string BasePath(const std::string& hash) const;
    // BringViewsUp from the files as already read (now, with the ones that could not be).
    bool BringViewsUp(const ViewBytes& now, const Unreadable& unreadable, std::vector<std::string>* written,
                      qv::io::IoError* error);

    DataFolder folder_;
    std::string device_;
    std::int64_t conflictBudget_ = 0;
    qv::Clock clock_;
    Journals journals_;
    Journals::Listing listing_;  // the last read
    ViewBytes folded_;
    FoldNotes notes_;
    std::vector<FoldedSentence> sentences_;
    // The highest identifier the files' sentences were ever given, while known (a fold, or
    // the stamp that held): a later decision past it takes its own second.
    mutable std::optional<std::int64_t> highest_;
    // The journal ends the files hold once the last commit's action has written them.
    std::vector<Journals::End> committed_;
    bool tailTaken_ = false;
    std::vector<FoldedSentence> tailSentences_;
    std::vector<Journals::End> tailFrom_, tailTo_;
};

}  // namespace qv::records
