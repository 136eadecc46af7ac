// What the program does with a folder's journals at start-up and when it comes to the
// front: a folder without journals is left alone; this computer's first start takes the
// files in as its base; later starts read only the journals' ends while nothing moved;
// another computer's lines reach the files; records and articles something else added to
// the files are kept, once, even when they are another computer's decision whose line
// has not arrived yet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "records/DataFolder.h"
#include "records/JournalFolder.h"
#include "records/Journaling.h"
#include "rulebook/Info.h"
#include "tests/support/SampleVerdict.h"
#include "tests/support/TestFiles.h"
#include "text/FileIo.h"
#include "trial/Verdict.h"

namespace {

using qv::records::JournalFolder;
using qv::records::JournalLine;
using qv::records::Journaling;
using qv::test::ReadBytes;
using qv::test::WriteBytes;
using Kind = JournalLine::Kind;

constexpr char kBook[] = "qvrule\t1\tid1\t5\tA\t10\tB\t5\tC\t7\tD\t10\r\n";
constexpr char kRecord[] = "1700000100\t1\tx\t9\t\t0\t0\t0\t0\t0\t9\r\n";
constexpr char kArticle[] =
    "7\t1700000000\t1700000000\tname\ttext\tremark\t5\t1\t1\t1\t1\t0\t0\t0\r\n";

JournalLine Decide(qv::Seconds t, int points) {
    return {{}, 0, t, Kind::Decide,
            {"1", "x", "9", "", "0", "0", "0", "0", std::to_string(points), "why"}};
}

class JournalStart : public qv::test::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        // This computer's stamp lives in its state folder: one of the test's own.
        std::filesystem::create_directories("state");
        ::setenv("XDG_STATE_HOME", (Dir() / "state").c_str(), 1);
        ::setenv("QUORVEL_DEVICE", "here", 1);
        std::filesystem::create_directories("data");
        WriteBytes("data/test.dat", kBook);
        WriteBytes("data/user.dat", "a\tb\tc\t100\te\tf");
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("QUORVEL_DEVICE");
        InTempDir::TearDown();
    }
    static Journaling& Here() { return Journaling::Of(DataFolder("data")); }
    // The folder laid out anew, keeping journals (the log only when given), and nothing
    // this computer noted of the last one.
    static void Afresh(const std::string& book = kBook, const std::string& log = {}) {
        std::filesystem::remove_all("data");
        std::filesystem::remove_all("state");
        std::filesystem::create_directories("data/journal");
        WriteBytes("data/test.dat", book);
        WriteBytes("data/user.dat", "a\tb\tc\t100\te\tf");
        if (!log.empty()) WriteBytes("data/test.log", log);
        Here().Forget();
    }
    static Journaling::Followed Follow() {
        Journaling::Followed f = Here().Follow(false);
        EXPECT_TRUE(f.ok) << f.error.path;
        return f;
    }
    // Another computer's lines, as its journal arrives by sync.
    static void Arrive(std::vector<JournalLine> lines) {
        JournalFolder other(DataFolder("data"), "@there", [] { return qv::Seconds{1700000200}; });
        ASSERT_TRUE(other.Commit(std::move(lines)));
    }
    // The files are the fold of the journals, and a further start changes nothing.
    static void ExpectSettled() {
        JournalFolder g(DataFolder("data"), "@here");
        ASSERT_TRUE(g.Load());
        qv::records::ViewBytes now;
        ASSERT_TRUE(g.ReadViews(now));
        EXPECT_EQ(now, g.Folded());
        EXPECT_FALSE(Follow().moved);
    }
};

// Every folder is turned over to journals at the first start that finds its files whole;
// damaged files are left to the repairs the windows offer, and a folder that cannot take
// a journal folder goes on from its files alone.
TEST_F(JournalStart, AFolderIsTurnedOverAtTheFirstStartThatFindsItsFilesWhole) {
    const struct {
        const char* what;
        std::string log;
        bool turned;
    } cases[] = {
        {"whole files", kRecord, true},
        {"no log yet", "", true},
        {"a log whose last record a kill cut short", std::string(kRecord) + "1700000200\t1\tx", false},
        {"a log with a line that is no record", std::string(kRecord) + "garbage\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data/journal");
        WriteBytes("data/test.log", c.log);
        const Journaling::Followed f = Follow();
        EXPECT_EQ(f.baseTaken, c.turned);
        EXPECT_EQ(std::filesystem::exists("data/journal"), c.turned);
        EXPECT_EQ(ReadBytes("data/test.log"), c.log);
        EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t100\te\tf");
    }

    std::filesystem::create_directories("ro");
    if (::mount("tmpfs", "ro", "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    WriteBytes("ro/test.dat", kBook);
    WriteBytes("ro/test.log", kRecord);
    ASSERT_EQ(::mount("tmpfs", "ro", "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
    const Journaling::Followed f = Journaling::Of(DataFolder("ro")).Follow(false);
    EXPECT_TRUE(f.ok) << "a read-only folder is no failure";
    EXPECT_FALSE(std::filesystem::exists("ro/journal"));
    EXPECT_EQ(ReadBytes("ro/test.log"), kRecord);
    ::umount("ro");
}

TEST_F(JournalStart, TheFirstStartTakesTheBaseAndLaterOnesReadOnlyTheEndsUntilALineArrives) {
    std::filesystem::create_directories("data/journal");
    Journaling::Followed f = Follow();
    EXPECT_TRUE(f.baseTaken);
    EXPECT_TRUE(f.written.empty()) << "the base is the files: nothing to write";
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t100\te\tf");
    EXPECT_FALSE(Follow().moved);

    Arrive({Decide(1700000100, 9)});
    f = Follow();
    EXPECT_TRUE(f.moved);
    EXPECT_EQ(ReadBytes("data/test.log"), kRecord);
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t109\te\tf");
    ExpectSettled();
}

TEST_F(JournalStart, AnActionLeavesTheFilesStampedAndItsLineInTheJournal) {
    std::filesystem::create_directories("data/journal");
    Follow();
    CInfo info;
    AttachFolder(info, DataFolder("data"));
    const Decision d = DecideVerdict(qv::test::SampleVerdict(9, "why"), info, 1700000300);
    ASSERT_EQ(d.status, Decision::Status::Ok);
    EXPECT_FALSE(Follow().moved) << "the action stamped what it wrote";
    std::vector<qv::records::LineRef> refs;
    ASSERT_TRUE(Here().SentenceRefs(d.id, true, refs));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].origin, "@here");
    ExpectSettled();
}

// An action taken while another computer's lines wait (a window open when they arrived,
// or an edit made outside) stamps nothing: the files lack those lines, and the next start
// must still bring them up.
TEST_F(JournalStart, AnActionTakenBeforeTheFilesCaughtUpLeavesThemToTheNextStart) {
    const struct {
        const char* what;
        std::function<void()> meanwhile;
    } cases[] = {
        {"another computer's line arrived", [] { Arrive({Decide(1700000100, 9)}); }},
        {"a record added outside", [] { WriteBytes("data/test.log", kRecord); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh();
        Follow();
        c.meanwhile();
        CInfo info;
        AttachFolder(info, DataFolder("data"));
        const Decision d = DecideVerdict(qv::test::SampleVerdict(9, "why"), info, 1700000300);
        ASSERT_EQ(d.status, Decision::Status::Ok);
        EXPECT_TRUE(Follow().moved) << "the files still lack what came before the action";
        const std::string log = ReadBytes("data/test.log");
        EXPECT_NE(log.find(kRecord), std::string::npos) << log;
        EXPECT_NE(log.find("1700000300\t"), std::string::npos) << log;
        ExpectSettled();
    }
}

// Another computer's decisions and reports that follow everything the files hold are
// appended to the files' ends without folding every journal; anything else, or a
// decision at a second the files may hold, takes the whole fold. Either way the files end
// as the whole fold writes them, and the run's index knows the new sentences.
TEST_F(JournalStart, NewDecisionsAndReportsAreTakenInFromTheFilesEnds) {
    const struct {
        const char* what;
        std::vector<JournalLine> lines;
        bool fromEnds;
    } cases[] = {
        {"decisions and a report",
         {Decide(1700000500, 9), Decide(1700000500, 4), {{}, 0, 1700000600, Kind::Report, {"1/0/0/0", "20"}}},
         true},
        {"a decision at a second the files may hold", {Decide(1700000100, 9)}, false},
        {"an implements line", {{{}, 0, 1700000700, Kind::Implements, {"A", "1", "B", "2", "C", "3", "D", "4"}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh(kBook, kRecord);
        Follow();
        std::vector<qv::records::LineRef> refs;
        ASSERT_TRUE(Here().SentenceRefs("1700000100", true, refs));  // the index is made
        Arrive(c.lines);
        const Journaling::Followed f = Follow();
        EXPECT_TRUE(f.moved);
        EXPECT_EQ(Here().Folder().TookTail(), c.fromEnds);
        ExpectSettled();
        if (c.fromEnds) {
            ASSERT_TRUE(Here().SentenceRefs("1700000501", true, refs));
            ASSERT_EQ(refs.size(), 1u);
            EXPECT_EQ(refs[0].origin, "@there");
            EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t93\te\tf") << "100 + 9 + 4 - 20";
        }
    }
}

// Taking lines in from the files' ends meets what every write here meets: a view that is
// a link or a FIFO is neither written through nor waited on (the whole start deals with
// it), and a disk that fills up leaves the files for the next start to bring up.
TEST_F(JournalStart, TakingInFromTheEndsMeetsLinksFifosAndAFullDisk) {
    WriteBytes("outside.log", kRecord);
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"the log a link to a file outside", [] {
             std::filesystem::remove("data/test.log");
             std::filesystem::create_symlink(std::filesystem::absolute("outside.log"), "data/test.log");
         }},
        {"the reasons a FIFO", [] { ASSERT_EQ(::mkfifo("data/test.rsn", 0644), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh(kBook, kRecord);
        Follow();
        c.make();
        Arrive({Decide(1700000500, 9)});
        Here().Follow(false);
        EXPECT_FALSE(Here().Folder().TookTail());
        EXPECT_EQ(ReadBytes("outside.log"), kRecord) << "written through the link";
    }

    std::filesystem::remove_all("data");
    std::filesystem::remove_all("state");
    std::filesystem::create_directories("data");
    if (::mount("tmpfs", "data", "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    std::filesystem::create_directories("data/journal");
    WriteBytes("data/test.dat", kBook);
    WriteBytes("data/user.dat", "a\tb\tc\t100\te\tf");
    WriteBytes("data/test.log", kRecord);
    Here().Forget();
    Follow();
    std::vector<JournalLine> many;
    for (int i = 0; i < 200; ++i) many.push_back(Decide(1700000500 + i, 1));
    Arrive(many);
    // The rest of the disk taken: the appends cannot go through.
    {
        std::ofstream filler("data/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    const Journaling::Followed full = Here().Follow(false);
    EXPECT_FALSE(full.ok) << "a full disk is said";
    std::filesystem::remove("data/filler");
    EXPECT_TRUE(Follow().moved) << "the files are brought up once there is room";
    ExpectSettled();
    ::umount("data");
}

// A line that arrives while a start brings the files up is not one the stamp says they
// hold: the next start brings it in (reading that line alone), whether the files were
// brought up the whole way or from their ends.
TEST_F(JournalStart, ALineArrivingWhileTheFilesAreBroughtUpIsLeftForTheNextStart) {
    const struct {
        const char* what;
        JournalLine first;
    } cases[] = {
        {"from the files' ends", Decide(1700000100, 9)},
        {"the whole way", {{}, 0, 1700000100, Kind::Implements, {"A", "1", "B", "2", "C", "3", "D", "4"}}},
    };
    static bool arrived = false;
    static qv::io::SysCalls calls = qv::io::RealSysCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if (!arrived && std::string_view(path).ends_with("test.dat") == false &&
            std::string_view(path).find("/journal/") == std::string_view::npos && (flags & (O_WRONLY | O_RDWR))) {
            arrived = true;
            Arrive({Decide(1700000150, 1)});
        }
        return qv::io::RealSysCalls().open(path, flags, mode);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh();
        Follow();
        Arrive({c.first});
        arrived = false;
        qv::io::SetSysCalls(&calls);
        Follow();
        qv::io::SetSysCalls(nullptr);
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(Follow().moved) << "the line that came during the start is still to come in";
        EXPECT_TRUE(Here().Folder().TookTail()) << "the stamp says where the lines read ended: the late one alone is read";
        ExpectSettled();
        EXPECT_NE(ReadBytes("data/test.log").find("1700000150\t"), std::string::npos);
    }
}

// A line another journal holds that cannot be replayed, and another computer's own
// history arriving, are each told once, at the start that first finds them.
TEST_F(JournalStart, RefusedLinesAndAnotherHistoryAreToldOnce) {
    std::filesystem::create_directories("data/journal");
    Follow();
    WriteBytes("data/journal/there.jnl", "not a journal line\r\n");
    Arrive({Decide(1700000100, 9)});
    Journaling::Followed f = Follow();
    ASSERT_EQ(f.news.refused.size(), 1u);
    EXPECT_EQ(f.news.refused[0].second, 1u);
    EXPECT_NE(f.news.refused[0].first.find("there.jnl"), std::string::npos);
    EXPECT_EQ(f.news.histories, 0u);
    Arrive({Decide(1700000150, 1)});
    f = Follow();
    EXPECT_TRUE(f.moved);
    EXPECT_TRUE(f.news.refused.empty()) << "told already";

    // A computer that kept a folder of its own joins: its base is another history.
    std::filesystem::create_directories("other/journal");
    WriteBytes("other/test.dat", kBook);
    WriteBytes("other/test.log", "1700000100\t1\ty\t5\t\t0\t0\t0\t0\t0\t5\r\n");
    WriteBytes("other/user.dat", "a\tb\tc\t30\te\tf");
    JournalFolder away(DataFolder("other"), "@away", [] { return qv::Seconds{1700000400}; });
    ASSERT_TRUE(away.EnsureBase(false));
    for (const auto& e : std::filesystem::directory_iterator("other/journal"))
        std::filesystem::copy_file(e.path(), "data/journal" / e.path().filename());
    f = Follow();
    EXPECT_EQ(f.news.histories, 2u);
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t140\te\tf") << "100 + 9 + 1 here, 30 there";
    Arrive({Decide(1700000500, 1)});
    EXPECT_EQ(Follow().news.histories, 0u) << "told already";
    ExpectSettled();
}

// Something else wrote to the files: what it added is kept as journal lines, so the next
// start, on this computer or another, does not take it away.
TEST_F(JournalStart, RecordsAndArticlesAddedOutsideAreTakenInOnce) {
    std::filesystem::create_directories("data/journal");
    Follow();
    WriteBytes("data/test.log", kRecord);
    WriteBytes("data/test.dat", std::string(kBook) + kArticle);
    const Journaling::Followed f = Follow();
    EXPECT_TRUE(f.moved);
    EXPECT_EQ(f.taken.records, 1u);
    EXPECT_EQ(f.taken.articles, 1u);
    EXPECT_EQ(ReadBytes("data/test.log"), kRecord);
    EXPECT_NE(ReadBytes("data/test.dat").find(kArticle), std::string::npos);
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t100\te\tf") << "a found record credits nothing";
    ExpectSettled();
}

// A sync tool may bring another computer's log before its journal: the record is kept
// from the log, and when the decide's line arrives the sentence is still there once,
// credited once.
TEST_F(JournalStart, ARecordThatArrivesBeforeItsLineCountsOnce) {
    std::filesystem::create_directories("data/journal");
    Follow();
    WriteBytes("data/test.log", kRecord);  // the other computer's log, by sync
    EXPECT_EQ(Follow().taken.records, 1u);
    Arrive({Decide(1700000100, 9)});
    Follow();
    EXPECT_EQ(ReadBytes("data/test.log"), kRecord);
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t109\te\tf");
    ExpectSettled();
}

// conflicts/ stays within its budget: parking a copy removes the oldest copies beyond it,
// never the one parked now, never a link or what it leads to.
TEST_F(JournalStart, ConflictCopiesStayWithinTheirBudget) {
    std::filesystem::create_directories("data/journal");
    std::filesystem::create_directories("data/conflicts");
    std::filesystem::create_directories("outside");
    WriteBytes("outside/keep", "keep");
    std::filesystem::create_symlink(Dir() / "outside/keep", "data/conflicts/link");
    WriteBytes("data/conflicts/oldest", std::string(6, 'a'));
    WriteBytes("data/conflicts/older", std::string(6, 'b'));
    const auto age = [](const char* path, int days) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(24 * days));
    };
    age("data/conflicts/oldest", 3);
    age("data/conflicts/older", 2);
    Follow();
    Here().Folder().SetConflictBudget(10);
    WriteBytes("data/test.sync-conflict-20261211-101500-ABCDEF1.log", "");
    const Journaling::Followed f = Follow();
    ASSERT_EQ(f.parked.size(), 1u);
    EXPECT_FALSE(qv::test::Exists("data/conflicts/oldest")) << "over the budget: the oldest goes";
    EXPECT_TRUE(qv::test::Exists("data/conflicts/older"));
    EXPECT_TRUE(qv::test::Exists("data/conflicts/test.sync-conflict-20261211-101500-ABCDEF1.log"));
    EXPECT_TRUE(std::filesystem::is_symlink("data/conflicts/link"));
    EXPECT_EQ(ReadBytes("outside/keep"), "keep");
    Here().Folder().SetConflictBudget(0);
}

// An edit made on this computer outside the program (a text editor on the files) takes
// out or changes what the journals hold: it is taken in as lines, once, and the file keeps
// the edit. Where the journals moved since this computer last wrote the files, the file
// may be a copy a sync tool brought that is just older: what it lacks is not taken.
TEST_F(JournalStart, EditsMadeHereAreTakenInWhereTheFilesCouldBeNoOlderCopy) {
    constexpr char kMarked[] = "1700000100\t1\tx\t9\t\t1\t0\t0\t0\t0\t9\r\n";
    constexpr char kFewer[] = "1700000100\t1\tx\t9\t\t0\t0\t0\t0\t0\t5\r\n";
    constexpr char kRenamed[] =
        "7\t1700000000\t1700000000\tnew name\ttext\tremark\t5\t1\t1\t1\t1\t0\t0\t0\r\n";
    using Taken = qv::records::TakenIn;
    struct Case {
        const char* what;
        const char* file;
        std::string edit;
        size_t Taken::*count;  // or, when null, flag
        bool Taken::*flag;
        std::string sign;      // what shows in the file once the edit holds (or, with
        bool signOfEdit;       // signOfEdit false, what shows once it was undone)
    };
    const std::string book = std::string(kBook) + kArticle;
    const Case cases[] = {
        {"a record taken out", "data/test.log", "", &Taken::removed, nullptr, kRecord, false},
        {"a record marked executed", "data/test.log", kMarked, &Taken::marked, nullptr, kMarked, true},
        {"a record's points changed", "data/test.log", kFewer, &Taken::recordsChanged, nullptr, kFewer, true},
        {"an article renamed", "data/test.dat", std::string(kBook) + kRenamed, &Taken::articlesChanged, nullptr,
         "new name", true},
        {"an article taken out", "data/test.dat", kBook, &Taken::articlesChanged, nullptr, kArticle, false},
        {"an implement renamed", "data/test.dat",
         "qvrule\t1\tid1\t5\tZ\t10\tB\t5\tC\t7\tD\t10\r\n" + std::string(kArticle), nullptr,
         &Taken::implementsChanged, "\tZ\t10\t", true},
        {"the balance set", "data/user.dat", "a\tb\tc\t50\te\tf", nullptr, &Taken::balance, "\t50\t", true},
    };
    // How the edited file came: written where it stands here; the same after another
    // computer's line arrived; or put in place of the file, as a sync tool delivers
    // another computer's version (which may only be older).
    enum class Came { InPlace, AfterALine, Replaced };
    for (const Case& c : cases)
        for (const Came came : {Came::InPlace, Came::AfterALine, Came::Replaced}) {
            const bool moved = came != Came::InPlace;
            SCOPED_TRACE(std::string(c.what) + (came == Came::AfterALine  ? ", after another computer's line arrived"
                                                : came == Came::Replaced ? ", put in place of the file"
                                                                         : ""));
            Afresh(book);
            Follow();
            Arrive({Decide(1700000100, 9)});
            Follow();
            if (came == Came::Replaced) {
                WriteBytes(std::string(c.file) + ".part", c.edit);
                std::filesystem::rename(std::string(c.file) + ".part", c.file);
            } else {
                WriteBytes(c.file, c.edit);
            }
            if (came == Came::AfterALine) Arrive({Decide(1700000150, 0)});
            const Journaling::Followed f = Follow();
            EXPECT_EQ(c.count ? f.taken.*c.count == 1 : f.taken.*c.flag, !moved);
            const std::string now = ReadBytes(c.file);
            EXPECT_EQ(now.find(c.sign) != std::string::npos, c.signOfEdit == !moved) << now;
            if (c.file != std::string("data/user.dat"))
                EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t109\te\tf") << "no edit but the balance's moves points";
            ExpectSettled();
        }
}

// A folder put back from a copy made while an action was under way (its line in the
// journal, the files not yet written) matches this computer's stamp line for line, but
// its journal is another file: the files lag behind the journals and are brought up,
// and nothing they lack is taken for an edit.
TEST_F(JournalStart, AFolderPutBackFromACopyIsBroughtUpNotTakenForAnEdit) {
    std::filesystem::create_directories("data/journal");
    Follow();
    Arrive({Decide(1700000100, 9)});
    std::filesystem::copy("data", "copy", std::filesystem::copy_options::recursive);
    Follow();
    EXPECT_EQ(ReadBytes("data/test.log"), kRecord);
    std::filesystem::remove_all("data");
    std::filesystem::rename("copy", "data");
    const Journaling::Followed f = Follow();
    EXPECT_EQ(f.taken.removed, 0u);
    EXPECT_FALSE(f.taken.balance);
    EXPECT_EQ(ReadBytes("data/test.log"), kRecord);
    EXPECT_EQ(ReadBytes("data/user.dat"), "a\tb\tc\t109\te\tf");
    ExpectSettled();
}

// Every read is bounded: a copy far larger than the file it copies (a forged one, or a
// disk's worth of zeros) is not read into memory; it stays where it is.
TEST_F(JournalStart, AHugeCopyIsLeftUnread) {
    std::filesystem::create_directories("data/journal");
    Follow();
    const std::string huge = "data/test.sync-conflict-20261211-101500-ABCDEF1.log";
    WriteBytes(huge, "");
    std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);  // sparse: no disk taken
    const Journaling::Followed f = Follow();
    EXPECT_TRUE(f.ok);
    EXPECT_TRUE(f.parked.empty());
    EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{4} << 30);
    std::filesystem::remove(huge);
}

// Only the lines between what the file and the journals share at either end are looked
// at: an edit at the start, in the middle or at the end of a longer log is found as well,
// records ending alike included.
TEST_F(JournalStart, EditsAnywhereInALongerLogAreFound) {
    const auto R = [](int second, char mark) {
        return std::to_string(1700000000 + second) + "\t1\tx\t9\t\t" + mark + "\t0\t0\t0\t0\t9\r\n";
    };
    const std::string log = R(1, '0') + R(2, '0') + R(3, '0') + R(4, '0');
    const struct {
        const char* what;
        std::string edit;
        size_t removed, marked;
    } cases[] = {
        {"the first taken out", R(2, '0') + R(3, '0') + R(4, '0'), 1, 0},
        {"the middle ones taken out", R(1, '0') + R(4, '0'), 2, 0},
        {"the last taken out", R(1, '0') + R(2, '0') + R(3, '0'), 1, 0},
        {"the second marked", R(1, '0') + R(2, '1') + R(3, '0') + R(4, '0'), 0, 1},
        {"the first and last marked", R(1, '1') + R(2, '0') + R(3, '0') + R(4, '1'), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh(kBook, log);
        Follow();
        WriteBytes("data/test.log", c.edit);
        const Journaling::Followed f = Follow();
        EXPECT_EQ(f.taken.removed, c.removed);
        EXPECT_EQ(f.taken.marked, c.marked);
        EXPECT_EQ(f.taken.records, 0u);
        EXPECT_EQ(ReadBytes("data/test.log"), c.edit);
        ExpectSettled();
    }
}

}  // namespace
