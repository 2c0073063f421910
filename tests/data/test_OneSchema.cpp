// One schema per version: every step file is held to its checksum here and by
// the database that applied it, every database that ran any build of the
// reference steps reaches the schema of a new one, a key a row names is never
// given twice, and a deferred check ends with the work that deferred it.
#include "support/BuildPaths.h"
#include "support/References.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/RuntimeError.h"
#include "data/SchemaUpgrade.h"
#include "data/TransactionScope.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Every step file as it was released; a new step joins with its own. A
// change goes in a new step.
const struct {
    int version;
    const char* name;
    const char* sha256;
} kReleasedSteps[] = {
    {1, "core", "8d48beb89fb6597db252d5592f865b6805fc43b3a74d8126cad9c99fb6c5ed66"},
    {2, "audit", "5399d0f5497dd22a061349f4f82032995f09346087697f4fc164293c58a34fe7"},
    {3, "settings", "0f2d43d23ef3246451a6e602b6d0788566a8ad6f970e7578ab9142138a58e850"},
    {4, "outbound_documents", "da87b0994d40df054baa3dfb260e2bc8da0a5755d28dda8ca34f537ac254be4b"},
    {5, "security", "41d975d2dde408fe327c592405a9645d4b275d5bc37f059642bc62d56740fbf4"},
    {6, "value_ranges", "09b24a61639a31fc72af7d1198a1558f5b7dac887f20c72d018d18e037450d12"},
    {7, "stays_and_codes", "af5741e0e21a2e7963d1b88ab27a860aded299e26c5d72e528fc87fc5b8455be"},
    {8, "reminders", "10e649299382c375bb282780e02b3cf3b1817ead61e0ae228e1f228294b8eff9"},
    {9, "start", "cf6e93273e5df78718f6a90edd46c4a576883a9e45db8dde8124c1ae2d1e295b"},
    {11, "dispatch", "b1b857d26f01483688e46e84e111a48e07fe6f9b95bcf528b660ed38fcaca719"},
    {12, "host", "3bc31216498af71a445d2fb49bbf909ee813e67c58dd2c596f3bc6f5db1f5d64"},
    {13, "patient_tables", "9a2d697591203d1bbbce576bd2ac385e6df8aa871bbac024d03706ec8cb9aefa"},
    {14, "about_references", "03c72553635b14bd3360f9c87b465bc6104c07cc0c56eb15fcb4fafc0e2f27d7"},
    {15, "finders", "069872adae107dbfaa531a2100425d1c31054b4809ceae15201a1e91e45c501b"},
    {16, "infant_delete", "9ec7724a7667c96655bf7be3c35852598fdfc73e03553462999b6baa263191fc"},
    {17, "infant_finder", "a0cd1822ca660cede62cd5d66967f7849ebe1b9ef94ee262bd48b07a2388dbd2"},
    {18, "patient_list", "cdea3749f1072b74fee1722e8b04b7155439fa8fb907b3f317c7b9613b0cbaad"},
    {19, "role_features", "4753f1479c84beb32a4726e0a2676e8a87a6cc070b2cc5c007a2a58501347824"},
    {20, "account_security", "32eca854a211170a4c6c500f00b99f50a48c23f545f09a9018559b283bcb0a40"},
    {22, "list_speed", "8bed6107a121d69ac9fcb6b0b43e7afca32b5c003014fa97479ef2f3ffb446bd"},
    {23, "records", "bc8e5ceed47dcab2ce2cf708885842348224f3f017f48a970c5d6b9d26a716da"},
    {24, "cbc", "3f712bb3d5228e9e1a9b1b6c15028d6a6ea37fa092060cc8cc28fd6de0cf393e"},
    {25, "note_templates", "fc938cc2a08bc83f647f75e5e3911cc9a2b8c4a89e1f0abe54042a007566417f"},
    {26, "rules", "61d2a4158bfb6e85a4953af52fecf1387cc7a39964684460b23d7d5e792386ee"},
    {27, "note_comments", "6e9995e5db2e42b4a8bfb95c29a0c59bf108f23490e11b8b8eb30c41b9172749"},
    {28, "lft_bili", "46e823a9a21b12d8827bdcd2b2dcdc4fb1913c645ec3c8b3586710d272c8e0e1"},
    {29, "labscreens", "68c0b9f78b6b16a288e181823bf8fd474a82e1993b93b77751cb1ed507fc3ae6"},
    {30, "drug_screen", "b087fa70635295a4e160bdfcc8afe08e192f59c453b3070eb849e4a7825e0307"},
    {31, "rule_setup", "2f63812175e298934ba60480c5963c21e358b2724881aad4d56579d90b5d1d37"},
    {32, "special_exam_med_level", "57d8c0a34d4c52b741c18a7aff9dcbca279d3b07be8d689f53cd77de413435ec"},
    {33, "lab_interface", "cfa03ffa9fbba74db7872898500c52372ff151bb8e4b18880a2248bc98dd216b"},
    {34, "transfer_lab_results", "19cafbf2debe8a0148729a11390f3f16163f125eae6d2e3a183ecaf042ef653c"},
    {35, "adt_data", "156002ccf20dbca1b843740fa35ad1d8b9a2bb80a9830829acf24ab0ed2ac677"},
    {36, "rule_seed_rows", "121bbbaeb812cfce9faa7a77ee4d7fbfbe9fb42ee8f76c52fe7d048e78dc53a5"},
    {39, "hospital_code_width", "1a2ed31b38fb08b4555035fe01605e9aabaa5b4b407b7cd13b14dd4a27057f51"},
    {41, "record_audit", "c3eb195c507f636830f53766248a7b57fb1b4f8e9204cb82148ecbba94998227"},
    {42, "speed_at_scale", "70fba8174bd6c077381f334f7137f8d319e05e2b24e6e9da7f329314719f9dcd"},
    {43, "settings_screen", "52f8ea44a2238c1232f71e4c5a8b55b14a17778e2057a84f4739f0d50e0c16ce"},
    {44, "stay_operations", "bf1a2a8b6a81562d2d6c03c2d1dff6b635e646c0ece4be05b73f001016d2a616"},
    {45, "birth_record_codes", "834f3d83633ae3746ccabe69da1d47eea08999196a484237cd5bfbce3b4ddd3f"},
    {46, "settings_buttons", "311868bacb9353cc7eb8d887560992166fe8de5f3f925d2a760ccea919520c6c"},
    {47, "code_tables", "1cc391065a698059279fa57e4f15f6a94932382b9279a57fd4c16e173423c057"},
    {48, "clinical_calculations", "84c53f9fb4f33f7f6c52e15c6dbdcaf32386a04143207663c57758f95e0a0313"},
    {49, "outbound_documents", "881a5cbd56cb17d202715b4238ddd9da7ca566ee317831c047aa69f8435a28e1"},
    {50, "patient_merge", "6a17f9022c55ccd0e3dedf673c45ea76e2aab4dd6b410249af80333b03301921"},
    {51, "admission_change", "469587334a52122523a2271848fd86000da52d0df1bea2c41d409939fc23b755"},
    {53, "stay_timeframe", "8f4c3c82a94adc746e1aeb5f8334a6a8dad9768cec4454442549034dfb356a9d"},
    {54, "merge_nursing_history", "8804543056f98c96934a930a2994566e020e5a964b944b6d81d301b03943486a"},
    {57, "reconcile_code_tables", "8c876e46fea2e52c3a0d23582173db0bd8ce6e88265275735456a004913c6914"},
    {58, "data_extract", "a405fd2a95ed6f19fbf954083519e0c010d3e207d4643ce62902c971f207e2c0"},
    {59, "problem_procedure_codes", "b9eb0796105d533942a7529ee360d4f6a9eed47b1904bc5db4cdc7b8b6163352"},
    {60, "code_details", "03526cefdcb19dce86c30f6a75a7d381c71a81a4cf5f265b0804aebd393359d2"},
    {61, "unit_reports", "7b33bf1bc5080333f85f3e780049d2b6617211eb14f0f47853f501711d36130e"},
    {62, "merge_oxygen_nursing", "9a7feaa4c23d6857e86519fce297fd79fec015d5e801f61edf27f4e46a79d1a8"},
    {64, "outbound_documents_two", "8668a27936c2cd92fe8ebbc0f3aa121a931f90b973c4b6b2455e717bcfee7384"},
    {65, "reconcile_nursing_tables", "aa91b5e68ff2faf676dd0f4422024b0749895208e9ab953edecc85817796089f"},
    {66, "report_selections", "44494d2591753e644e7d496f6129c0672aef859049e72b1e8b273f9ed85b1288"},
    {67, "merge_labs_exams", "dac3d0081c6de82b8be726f9caacdebb627bda449d40ec6810176fb06042a6d0"},
    {68, "merge_notes_problems_procedures", "17e6eb3837692b0ea5603f22b7f045c64bbabf77f169b915f6fb80138352bc52"},
    {69, "merge_referrals_reminders_medications", "ca6f502128f58ec6a4c36e76974915630170d420357434ae743721f371014d67"},
    {70, "merge_per_day_bills", "da7a28726cb99ea86dbd96cafc470a0168466c4401ba6bfb74166fa4c5ed0a9e"},
    {71, "merge_ivs_flowsheets_events", "61ea76436c6598fc5255a456f27da3a0a71bc13e61b6b3b956c561756ba17ee8"},
    {72, "report_designer", "b1dd5e2cc5eda5e5bd25b4666f9405b6489787d223dbd03e88e77368525607af"},
    {73, "medications_by_infant", "e83eb8bbf9b421d90661171a1130f28c947c94a0ee28b6dffe07354dec16ef64"},
    {74, "key_batches", "4b870d1c143ceb30e48a17df9011fbd735e820f350f40b4451d1ede5e6ea13c7"},
    {75, "admitted_list_rows", "0707eb1510e47cdbd73c57341f8a10a764863bb528582c92a7ef130646fca657"},
    {76, "open_stays_plan", "7900b647a4bd5964f163f82837eb071e2c6434b3f0888e099f30c5ef01a9be2b"},
    {77, "report_site_fence", "5c414d915c20a398075f46e519fcee754985e8afccb7b125d096085943714a56"},
    {79, "progress_note_lines_site", "d9e045177f390ad67ef1facdbc6809e39c0e5292723a60ead0bf8725d14a26bd"},
    {80, "report_site_binding", "394c289d79ebefc97212fe86da657b3c010946cd5bc0d5775c922295c0b4bf5d"},
    {81, "activity_log_site", "1266d4f6d294216728ab5b882feb667b0a0b4728844fa99e09feef9af9458e9c"},
    {82, "data_point_catalogue", "2470b7b35c8d2ef59b671dbd8c690e77c96ed4be85d2b2d5bc3908c7395b111f"},
    {83, "report_reader_rights", "e7cb988d3791afdfeb5709e5f9e1bd27edbdba36a0057dd92fc3864ad02399fe"},
    {84, "report_reader_bounds", "9484c2d3efbd508afc0716e433aa60845d91ec5ca8c379410ac10700f7523967"},
    {85, "report_site_binding_unlocked", "a55a4b0cb7b606e603e2cbaf48bd65b6e9733997382e4cdf8e3ea1a45eaf0084"},
    {86, "admission_joined_measurements", "c5a0941675a01f81880d8812d67db16ce5c66c3a3c836702d3004b0bc5f82775"},
    {87, "admission_joined_measurement_columns", "02c7cdc1810f824e93bac7db70114bc0227860addfdaa7d7d25ecbfcf53854b0"},
    {88, "site_keyed_sequences", "186183d77225846a9486194886b60a96a8b34924daaedc0ab84bbe6ff187025c"},
    {89, "infant_identifier_hold", "576d55d1a6133d0e361e5f08fa3277eece0094312d21293f5814dd601c11fc61"},
    {90, "report_record_runs", "bfa705a179ce6ce8036350c8e63b18ca3b7ca3bfd273e53bf64e4cf217f0b275"},
    {91, "unit_time_zone", "87412ba78ce4cc781c1b856479250fe2eba3f067c995f5100995477db5f7fcb8"},
    {92, "save_marks", "75315b709df25feb5cd11fbb3ff38cd318fd9f6a2364f5c9c9cc3275212ebd6d"},
    {94, "infant_identifier_trimmed", "96d64c9b050b96d27a7e7b3be06646b2645667ec2ee11486f13a8e3d666dd43f"},
    {96, "unit_time_zone_chosen", "f7b57c4363f18877b0a293dfc2175763b77c22ba78722548ba65df1971a3e4f4"},
    {98, "screen_levels", "ec0368678016b9742890c6f596bc866fca42f3e34e770b15860303e89fd2f928"},
    {102, "save_marks_refused", "cd9813a5f0f397a80e34897b19060b1d873f97557bdfce398edc881c2d84ea53"},
    {104, "writing_roads", "378b5f04c752931839ad70413f3715eec5ea38d9beea1c8b233c948a5be800df"},
    {106, "code_key", "b0977818aa91a6f1f692a3388680f174f2c0e541f1ab372d12f1359e8cf9c677"},
    {107, "lab_code_key", "93df23d167eecda789f344c988ff4ef50fb5542de8b362db37f5e900d529a157"},
    {108, "no_unit_zones", "00d8596ec7e736d9dd9cb4dff6f9ce7b8e3654f3a996d25772b79c9095549f48"},
    {110, "unlisted_roads", "1a29965587a795f3ef3b3a4edb53ef56bcc26d75159d3d6f4b5f892a795df81d"},
    {114, "save_marks_age", "a05cda145bda30fc86ec07179dd367567e9b943afe065ce22ef7fbbb864de80b"},
    {118, "lab_code_key_stored", "f008249d45ab0afc6d005b8c1ebd89ae1ffbbab3974c373877e67b96700431f5"},
    {119, "admission_hold", "c7eeb1e3845933b7b86b99cea0ccf2259297d7c7b99cdd9cb955859c971a1817"},
    {120, "lab_code_key_whole", "34a2e35737fae117e29d6183763f76a5b75c03b7b48d52b1fff1ed9ca7e021ab"},
    {121, "references", "89175b7b78f3c1dc8d66c1282a9e3a72202a82be40e42096b123df52952cb0fd"},
    {122, "code_key_literals", "1370ccae5303d617233511c06318bd213850b39e1b1af3a57b15bd153fba022d"},
    {125, "merge_run_order", "4b564a0b6b30e009d890e3f4d93c8612cb7859f2d52576764d71d89cdb4d3d44"},
    {126, "extract_data_point_once", "b9d6c4cc7de9fd1f9d32c2e055e7fa9b13dcc1e15b54171387f12d8106b109b8"},
    {127, "report_selection_levels", "c66c6dae25a79d22b14a23a8996c92f8e6b89063da2181167bde6ca22f4dc409"},
    {128, "stored_password_places", "806a67fdb057142e81d892b2c398de476d92b5c0956e9e2d2b3ae3d27bf76b12"},
    {129, "references_of_the_chart", "c498e777d2e23cc266533a76d914694a33173f5ed61e5be24c7f2be82bb206b0"},
    {130, "keys_never_given_again", "18418dbffd1036910d28895921857bd2ad096aacc7a5245a93b325462f0ad431"},
    {131, "extract_data_point_once_however_spelled", "156b90e7361cff77e46be05581a4b16e178735143e5fcdc8090865f58dfeac57"},
    {139, "references_as_declared", "dfc4c8bcdc5dc081cd929b172f50f6937ad192e9f8c52ece73d1508bb025fa45"},
    {140, "rows_of_an_infant", "f38546773890bfd6023ff17fe749973a5b004a29bfd1c140c3838acf4e74502f"},
    {141, "nursing_revisions", "52a047813869c2e4bf2163e61b2f3dfcc7716f9c802b50f69f478d3d3ebd5d97"},
    {142, "fence_own_objects", "07f49903fd9d4a7b99edbcc87472554be70d92060c9812d55a950d40f4d41efe"},
    {146, "stay_references", "6c683fcce46db3e40cd8f5a4418e7956b54de1a5e16740f9688266c533b9c161"},
    {147, "tables_under_by_key", "28f54cc88af863767d0cbef46fac70b271527bb7da447d295853bc011390195a"},
    {153, "active_login_session", "e33a40f32c0272c30929b99bafb5c5bb0fc2a91f4962c8a7487b78f4af511fdb"},
    {155, "keys_past_every_name", "b54ac51e2c06ed45ae995c7b78fcc37713f2229b8817b175809e87a68698f7f3"},
    {156, "step_checksums", "4124f57456217f1586d2f8dac4693d0afecf66e17a63650f9bc7572a48731894"},
    {159, "only_what_a_new_database_holds", "fef17e2cc7ef86d56a7e8fc4058de054e01983a7566e9e557660cd43d5ac83a0"},
    {162, "drawn_keys_and_classified_infants", "5fb6eed0287ea3187c69d791fef99f75c1b8d88b79cac6796e93161f48e95549"},
    {163, "active_login_lock", "676b643df2bff773c2e25bd0c23b757e0d28e86762b394e4f766790cd790feba"},
    {166, "list_and_catalogue_by_index", "51eb6b1b3fc671b29987a4e4b4099cf57696534e99cbbadd2f2e2794ff983c40"},
};

QByteArray checksum(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What keeps a step file from being held by the list, in words; empty when held.
QString unheld(const QString& file, const QByteArray& bytes) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})_(\\w+)\\.sql$"));
    const auto m = pattern.match(file);
    if (!m.hasMatch()) return file + QStringLiteral(" is not named as a step");
    for (const auto& held : kReleasedSteps) {
        if (held.version != m.captured(1).toInt()) continue;
        if (m.captured(2) != QLatin1String(held.name)) return file + QStringLiteral(" is held under another name");
        if (checksum(bytes) != QByteArray(held.sha256)) return file + QStringLiteral(" was edited: add a new step");
        return {};
    }
    return file + QStringLiteral(" has no checksum in the list");
}

class OneSchemaTest : public test::DbTest {
protected:
    void TearDown() override {
        for (const QString& db : mMade) execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
        DbTest::TearDown();
    }
    // An empty database of the test's own, and a connection to it.
    std::unique_ptr<Connection> emptyDatabase(const char* suffix) {
        const QString name = mDatabase + u'_' + QString::fromLatin1(suffix);
        execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        execute(QStringLiteral("CREATE DATABASE ") + name);
        mMade << name;
        auto db = std::make_unique<Connection>();
        db->Open(test::serverParams(name));
        return db;
    }
    static void applyStep(Connection& db, int version, const QString& name, const QString& sql) {
        db.exec(sql);
        db.exec(QStringLiteral("insert into dbo.SchemaVersion (Version, Name) values ($1, $2)"), {version, name});
    }
    static QString currentStep(int version) {
        for (const auto& step : schemaSteps())
            if (step.version == version) return step.sql;
        return {};
    }
    static QString currentChecksum(int version) {
        for (const auto& step : schemaSteps())
            if (step.version == version) return step.checksum;
        return {};
    }
    // The program's schemas as a list of entries: the declared keys (with
    // their deferral), indexes, triggers, routines (owner, security definer,
    // settings such as search_path, body), the key sequences, row policies
    // and the grants of every table, view, sequence, routine and schema.
    static QStringList catalogue(Connection& db) {
        const PgResult r = db.exec(QStringLiteral(R"(
            with ours as (select oid, nspname from pg_namespace where nspname in ('public', 'dbo')),
            rels as (select c.* from pg_class c join ours n on n.oid = c.relnamespace
                     where not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass
                                       and d.objid = c.oid and d.deptype = 'e')),
            procs as (select p.* from pg_proc p join ours n on n.oid = p.pronamespace
                      where not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass
                                        and d.objid = p.oid and d.deptype = 'e'))
            select * from (
                select format('key %s %s %s deferrable=%s deferred=%s', conrelid::regclass, conname,
                              pg_get_constraintdef(oid), condeferrable, condeferred) as entry
                from pg_constraint where contype = 'f'
                union all
                select format('index %s', pg_get_indexdef(i.indexrelid))
                from pg_index i join rels c on c.oid = i.indrelid
                union all
                select format('trigger %s enabled=%s', pg_get_triggerdef(t.oid), t.tgenabled)
                from pg_trigger t join rels c on c.oid = t.tgrelid where not t.tgisinternal
                union all
                select format('routine %s owner=%s definer=%s config=%s body=%s', p.oid::regprocedure,
                              pg_get_userbyid(p.proowner), p.prosecdef, p.proconfig, md5(p.prosrc))
                from procs p
                union all
                select format('key sequence %s.%s %s', lower(TableName::text), lower(KeyColumn::text), SequenceName)
                from dbo.KeySequences
                union all
                select format('policy %s %s %s %s', y.polrelid::regclass, y.polname, y.polcmd,
                              pg_get_expr(y.polqual, y.polrelid))
                from pg_policy y join rels c on c.oid = y.polrelid
                union all
                select format('grant %s %s owner=%s rls=%s %s', c.relkind, c.oid::regclass,
                              pg_get_userbyid(c.relowner), c.relrowsecurity, c.relacl)
                from rels c where c.relkind in ('r', 'p', 'v', 'm', 'S')
                union all
                select format('grant routine %s %s', p.oid::regprocedure, p.proacl) from procs p
                union all
                select format('grant schema %s owner=%s %s', n.nspname, pg_get_userbyid(n.nspowner), n.nspacl)
                from pg_namespace n join ours o on o.oid = n.oid) e
            order by entry)"));
        QStringList entries;
        for (int i = 0; i < r.rows(); ++i) entries << r.text(i, 0);
        return entries;
    }
    // The entries only one side holds, each marked with its side.
    static QStringList differences(const QStringList& upgraded, const QStringList& fresh) {
        QStringList out;
        for (const QString& e : upgraded)
            if (!fresh.contains(e)) out << QStringLiteral("only upgraded: ") + e;
        for (const QString& e : fresh)
            if (!upgraded.contains(e)) out << QStringLiteral("only new: ") + e;
        return out;
    }
    // This build's steps with one byte of the step's file changed.
    static std::vector<SchemaStep> stepsWithOneByteChanged(int version) {
        std::vector<SchemaStep> steps = schemaSteps();
        for (SchemaStep& step : steps)
            if (step.version == version) {
                QByteArray bytes = step.sql.toUtf8();
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
                step.sql = QString::fromUtf8(bytes);
                step.checksum = QString::fromLatin1(checksum(bytes));
            }
        return steps;
    }
    // A released step file as an earlier build of main held it.
    static void applyReleasedFile(Connection& db, const char* file) {
        QFile f(QDir(test::releasedStepsDir()).filePath(QString::fromLatin1(file) + QStringLiteral(".sql")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        const QString base = QString::fromLatin1(file).section(u'@', 0, 0);
        applyStep(db, base.left(4).toInt(), base.mid(5), QString::fromUtf8(f.readAll()));
    }
    static QString recordedChecksum(Connection& db, int version) {
        return db.exec(QStringLiteral("select Checksum from dbo.SchemaVersion where Version = $1"), {version}).text(0, 0);
    }
    static int count(Connection& db, const QString& sql, const QVariantList& values = {}) {
        return db.exec(sql, values).value(0, 0).toInt();
    }

    QStringList mMade;
};

// Every file of the step folder is held to its checksum, and the build
// carries the folder as it stands.
TEST_F(OneSchemaTest, EveryStepFileIsHeldToItsChecksum) {
    const QDir folder(test::stepsDir());
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) EXPECT_EQ(unheld(file, fileBytes(folder.filePath(file))), QString());
    for (const auto& held : kReleasedSteps)
        EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                                [&](const QString& f) { return f.left(4).toInt() == held.version; }))
            << "a released step is gone: " << held.version;
    ASSERT_EQ(int(schemaSteps().size()), int(files.size()));
    for (const auto& step : schemaSteps()) {
        const QString file = QStringLiteral("%1_%2.sql").arg(step.version, 4, 10, QLatin1Char('0')).arg(step.name);
        EXPECT_EQ(step.checksum, checksum(fileBytes(folder.filePath(file)))) << file.toStdString();
    }
}

// One byte changed in any step file, the newest included, is told; so is a
// step file the list does not hold.
TEST_F(OneSchemaTest, OneByteChangedInAnyStepFileIsTold) {
    const QDir folder(test::stepsDir());
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
        QByteArray bytes = fileBytes(folder.filePath(file));
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        EXPECT_NE(unheld(file, bytes), QString()) << file.toStdString();
    }
    EXPECT_NE(unheld(QStringLiteral("9999_unheld.sql"), QByteArrayLiteral("select 1;\n")), QString());
}

// A database upgraded by a build of main whose reference steps were later
// changed in place, then by this build: the same keys, indexes, deferral,
// triggers, routines and grants as a new database, and every row kept. Each
// case names main's builds (its merges) and the step files they held, under
// the commit that wrote each (0122 and 0125 to 0128 are those of today); the
// builds before the reference steps and after them held today's files.
TEST_F(OneSchemaTest, ADatabaseOfEveryBuildReachesTheSchemaOfANewOne) {
    // A new database as the upgrade alone makes it, by the same login.
    auto made = emptyDatabase("new");
    upgradeSchema(*made);
    const QStringList fresh = catalogue(*made);
    const QString first = QStringLiteral("0121_references.sql");
    const QString both = QStringLiteral("0121_references.sql 0129_references_of_the_chart.sql");
    const struct {
        const char* builds;
        std::vector<const char*> files;
        QString unchecked;   // the steps whose applied file is not known
        bool todays0129 = false;
    } builds[] = {
        // 0129 not yet: the upgrade applies today's.
        {"84f8a49", {"0121_references@5cca49f", "0123_references_deferrable@5cca49f"}, first},
        // 0129 as today's, with 0121's first file: told by its keys.
        {"b801a68", {"0121_references@5cca49f", "0123_references_deferrable@5cca49f"}, first, true},
        {"e610c5a",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@e610c5a"}, both},
        {"c59309a",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@c59309a"}, both},
        {"9405f9d",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@f414c15"}, both},
        {"1aa6806",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@3ba58ab"}, both},
        {"8e8f7c5",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@41cb501"}, both},
        {"ada2fa3",
         {"0121_references@5cca49f", "0123_references_deferrable@5cca49f", "0129_references_of_the_chart@a9b9d9c"}, both},
    };
    int built = 0;
    for (const auto& b : builds) {
        SCOPED_TRACE(b.builds);
        auto db = emptyDatabase(QByteArray::number(++built).prepend("build").constData());
        test::applyStepsUpTo(*db, 120);
        // An infant with a stay and a lab row of no stay (0, as the merge writes it).
        db->exec(QStringLiteral(
            "insert into Infants (OrgID, PatientID) values ('A1', 1); "
            "insert into InfantAdmits (OrgID, AdmitID, PatientID) values ('A1', 1, 1); "
            "insert into Bili (OrgID, PatientID, AdmitID, DataDate, DataTime) "
            "values ('A1', 1, 0, '2026-01-02', '1899-12-30 08:00')"));
        for (const char* file : b.files) applyReleasedFile(*db, file);
        for (const int version : {122, 125, 126, 127, 128})
            applyStep(*db, version, QStringLiteral("released"), currentStep(version));
        if (b.todays0129) applyStep(*db, 129, QStringLiteral("references_of_the_chart"), currentStep(129));
        upgradeSchema(*db);
        const QStringList differ = differences(catalogue(*db), fresh);
        EXPECT_TRUE(differ.isEmpty()) << differ.join(u'\n').toStdString();
        EXPECT_EQ(count(*db, QStringLiteral("select count(*) from Bili")), 1);
        // The merge's row of no stay is stored again.
        db->exec(QStringLiteral("insert into Bili (OrgID, PatientID, AdmitID, DataDate, DataTime) "
                                "values ('A1', 1, 0, '2026-01-03', '1899-12-30 08:00')"));
        // A step whose applied file is not known is named; every other is held to its file.
        EXPECT_EQ(uncheckedSteps(*db).join(u' '), b.unchecked);
        EXPECT_TRUE(uncheckedStepsNote(*db).contains(b.unchecked.section(u' ', -1))) << uncheckedStepsNote(*db).toStdString();
        if (b.todays0129) EXPECT_EQ(recordedChecksum(*db, 129), currentChecksum(129));
    }
    for (const int last : {119, 141}) {
        SCOPED_TRACE(last);
        auto db = emptyDatabase(QByteArray::number(last).prepend("upto").constData());
        test::applyStepsUpTo(*db, last);
        // A key-ahead trigger an earlier walk left over a key drawn from no sequence.
        if (last >= 130)
            db->exec(QStringLiteral("CREATE TRIGGER nrstempenvs_nrsvitalsid_keyahead AFTER INSERT ON NrsTempEnvs "
                                    "FOR EACH ROW EXECUTE FUNCTION dbo.KeepKeyAhead("
                                    "'dbo.nrsvitals_nrsvitalsid_keys', 'NrsVitalsID')"));
        upgradeSchema(*db);
        const QStringList differ = differences(catalogue(*db), fresh);
        EXPECT_TRUE(differ.isEmpty()) << differ.join(u'\n').toStdString();
    }
}

// Every whole-number key that a foreign key names: a sequence the program
// draws it from and a trigger that keeps the sequence past a key written
// another way. A deleted parent's key never comes back.
TEST_F(OneSchemaTest, AKeyRowsNameIsNeverGivenTwice) {
    const PgResult parents = cn().exec(QStringLiteral(
        "select distinct t.relname::text, a.attname::text from pg_constraint k "
        "cross join lateral unnest(k.confkey) ck(attnum) join pg_class t on t.oid = k.confrelid "
        "join pg_attribute a on a.attrelid = k.confrelid and a.attnum = ck.attnum "
        "where k.contype = 'f' and a.attname <> 'orgid' and a.atttypid in ('int2'::regtype, 'int4'::regtype, "
        "'int8'::regtype) order by 1, 2"));
    ASSERT_GT(parents.rows(), 20);
    for (int i = 0; i < parents.rows(); ++i) {
        const QString table = parents.text(i, 0);
        const QString column = parents.text(i, 1);
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(count(cn(), QStringLiteral("select count(*) from dbo.KeySequences where TableName = $1 and "
                                             "KeyColumn = $2"),
                        {table, column}),
                  1);
        EXPECT_EQ(count(cn(), QStringLiteral("select count(*) from pg_trigger where tgrelid = $1::regclass "
                                             "and tgname = lower($1 || '_' || $2 || '_keyahead')"),
                        {table, column}),
                  1);
    }
    // Every key drawn from a sequence, whether or not a foreign key names it.
    const PgResult drawn = cn().exec(QStringLiteral(
        "select c.oid::regclass::text, lower(s.KeyColumn::text) from dbo.KeySequences s "
        "join pg_class c on c.relname = lower(s.TableName::text) and c.relkind = 'r' "
        "join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public' order by 1, 2"));
    ASSERT_GT(drawn.rows(), parents.rows());
    for (int i = 0; i < drawn.rows(); ++i) {
        SCOPED_TRACE(drawn.text(i, 0).toStdString());
        EXPECT_EQ(count(cn(), QStringLiteral("select count(*) from pg_trigger where tgrelid = $1::regclass "
                                             "and tgname = left(lower($1 || '_' || $2 || '_keyahead'), 63)"),
                        {drawn.text(i, 0), drawn.text(i, 1)}),
                  1);
    }
    // Every key a road of the program draws by its table's name has its
    // sequence and trigger, whichever of the program's helpers draws it.
    static const QRegularExpression drawnByName[] = {
        QRegularExpression(QStringLiteral(
            "NewKeys?\\([^;]*?QStringLiteral\\(\"(\\w+)\"\\),\\s*QStringLiteral\\(\"(\\w+)\"\\)")),
        QRegularExpression(QStringLiteral("\\b(?:GetNewKey|GetNewID|NextKey|NextTemplateKey)\\(\\s*QStringLiteral\\(\"(\\w+)\"\\),"
                                          "\\s*QStringLiteral\\(\"(\\w+)\"\\)")),
        QRegularExpression(QStringLiteral("\\b(?:NextBirthRecordKey|newKey)\\(\"(\\w+)\",\\s*\"(\\w+)\"\\)")),
    };
    QSet<QString> named;
    QDirIterator sources(test::sourcesDir(), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString text = QString::fromUtf8(fileBytes(sources.next()));
        for (const QRegularExpression& drawn : drawnByName)
            for (auto it = drawn.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                named.insert(m.captured(1) + u'.' + m.captured(2));
            }
    }
    ASSERT_GT(named.size(), 20);
    for (const QString& key : named) {
        SCOPED_TRACE(key.toStdString());
        const QString table = key.section(u'.', 0, 0);
        const QString column = key.section(u'.', 1, 1);
        EXPECT_EQ(count(cn(), QStringLiteral("select count(*) from dbo.KeySequences where TableName = $1 and "
                                             "KeyColumn = $2"),
                        {table, column}),
                  1);
        EXPECT_EQ(count(cn(), QStringLiteral("select count(*) from pg_trigger where tgrelid = $1::regclass "
                                             "and tgname = left(lower($1 || '_' || $2 || '_keyahead'), 63)"),
                        {table, column}),
                  1);
    }
    // Written by hand past the sequence, then deleted: the next key is past it.
    const struct {
        const char* table;
        const char* column;
        const char* parentFirst;
        const char* insert;
    } cases[] = {
        {"NoteTemplateHeaders", "TemplateID", "", "insert into NoteTemplateHeaders (TemplateID) values ($1)"},
        {"DataExtracts", "DataExtractID", "", "insert into DataExtracts (DataExtractID, OrgID) values ($1, 'A1')"},
        {"DataExtractDataPoints", "DataExtractDataPointID",
         "insert into DataExtracts (DataExtractID, OrgID) values (1, 'A1')",
         "insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID) "
         "values ($1, 1, 'Apgar1Min')"},
        {"PatientResources", "PatientResourceRuleID", "",
         "insert into PatientResources (PatientResourceRuleID, OrgID) values ($1, 'A1')"},
        {"InfantAdmits", "AdmitID", "insert into Infants (OrgID, PatientID) values ('A1', 1)",
         "insert into InfantAdmits (OrgID, AdmitID, PatientID) values ('A1', $1, 1)"},
        {"InfantO2TherapyRuns", "InfantO2TherapyRunID", "insert into Infants (OrgID, PatientID) values ('A1', 1)",
         "insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID) values ($1, 'A1', 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        const QString column = QString::fromLatin1(c.column);
        const std::int32_t byHand = NewKey(cn(), table, column) + 40;
        if (*c.parentFirst) execute(QString::fromLatin1(c.parentFirst));
        execute(QString::fromLatin1(c.insert), {byHand});
        execute(QStringLiteral("delete from %1 where %2 = $1").arg(table, column), {byHand});
        EXPECT_GT(NewKey(cn(), table, column), byHand);
        execute(QStringLiteral("delete from DataExtracts; delete from InfantAdmits; delete from Infants"));
    }
}

// A column that holds another table's key (a stay's, an infant's, a
// pregnancy's, a role's) is drawn by no road: it has no key sequence and no
// key-ahead trigger, on a new database and on an upgraded one, whose older
// steps gave it both.
TEST_F(OneSchemaTest, AColumnHoldingAnothersKeyHasNoSequenceOfItsOwn) {
    auto upgraded = emptyDatabase("held");
    test::applyStepsUpTo(*upgraded, 141);
    upgradeSchema(*upgraded);
    const char* const held[][2] = {
        {"InfantOpenStays", "AdmitID"},       {"AdmitData", "AdmitID"},
        {"AdmitJoinedVitals", "AdmitID"},     {"InfantDischarges", "AdmitID"},
        {"DischargeInformation", "AdmitID"},  {"InfantLiveBirths", "PatientID"},
        {"ListAdmittedStays", "PatientID"},   {"InfantDataForStandAloneBilling", "PatientID"},
        {"PregnancyComments", "PregnancyID"}, {"PregnancyDeliveryStatistics", "PregnancyID"},
        {"PregnancyMotherDemog", "PregnancyID"}, {"UserRoleDetails", "RoleID"},
    };
    for (Connection* db : {&cn(), upgraded.get()}) {
        for (const auto& [table, column] : held) {
            SCOPED_TRACE(std::string(table) + "." + column);
            const QVariantList key{QString::fromLatin1(table), QString::fromLatin1(column)};
            EXPECT_EQ(count(*db, QStringLiteral("select count(*) from dbo.KeySequences where TableName = $1 and "
                                                "KeyColumn = $2"),
                            key),
                      0);
            EXPECT_EQ(count(*db, QStringLiteral("select count(*) from pg_trigger where tgrelid = $1::regclass and "
                                                "tgname = lower($1 || '_' || $2 || '_keyahead')"),
                            key),
                      0);
        }
        // The keys they hold are drawn, each from its sequence.
        for (const char* drawn : {"InfantAdmits", "Infants", "Pregnancies", "UserRoleDefinitions"})
            EXPECT_EQ(count(*db, QStringLiteral("select count(*) from dbo.KeySequences where TableName = $1"),
                            {QString::fromLatin1(drawn)}),
                      1)
                << drawn;
    }
}

// A database of an older build whose rows name keys that are gone: an oxygen
// run deleted while its entries still name it, an infant merged away that the
// merge's history names, a rule deleted under the reminders it raised, a note
// line deleted under its comments. The upgrade sets each key's sequence past
// them: the next run, infant, rule and line take keys no stored row names.
TEST_F(OneSchemaTest, AKeyOfAnOlderDatabaseIsPastEveryValueThatNamesIt) {
    auto db = emptyDatabase("named");
    test::applyStepsUpTo(*db, 119);
    db->exec(QStringLiteral(
        "insert into Infants (OrgID, PatientID) values ('A1', 1); "
        "insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID) values (218, 'A1', 1), "
        "(219, 'A1', 1); "
        "insert into InfantO2TherapyRunDetails (InfantO2TherapyRunDetailsID, OrgID, PatientID, DataDate, DataTime, "
        "InfantO2TherapyRunID) values (1, 'A1', 1, '2026-01-02', '1899-12-30 08:00', 219), "
        "(2, 'A1', 1, '2026-01-02', '1899-12-30 09:00', 219); "
        "delete from InfantO2TherapyRuns where InfantO2TherapyRunID = 219; "
        "insert into MergeHistory (MergeHistoryID, OrgID, SourcePatientID, TargetPatientID) values (1, 'A1', 300, 1); "
        "insert into Reminders (ReminderID, OrgID, PatientID, GeneratingRuleID) values (1, 'A1', 1, 40); "
        "insert into PatientNoteLineComments (OrgID, PatientNoteLineCommentID, PatientNoteLineID, PatientNoteID) "
        "values ('A1', 1, 12, 1), ('A1', 2, 999999999, 1)"));
    upgradeSchema(*db);
    const struct {
        const char* table;
        const char* column;
        int named;
        const char* naming;
    } cases[] = {
        {"InfantO2TherapyRuns", "InfantO2TherapyRunID", 219,
         "select count(*) from InfantO2TherapyRunDetails where InfantO2TherapyRunID = $1"},
        {"Infants", "PatientID", 300, "select count(*) from MergeHistory where SourcePatientID = $1"},
        {"TaskReminderRules", "TaskReminderRuleID", 40, "select count(*) from Reminders where GeneratingRuleID = $1"},
        {"PatientNoteLines", "PatientNoteLineID", 12,
         "select count(*) from PatientNoteLineComments where PatientNoteLineID = $1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::int32_t key = NewKey(*db, QString::fromLatin1(c.table), QString::fromLatin1(c.column));
        EXPECT_GT(key, c.named);
        EXPECT_EQ(count(*db, QString::fromLatin1(c.naming), {key}), 0);
    }
    // The marker of a note's comments of no line is no line's key: the lines go on from 13.
    EXPECT_LT(NewKey(*db, QStringLiteral("PatientNoteLines"), QStringLiteral("PatientNoteLineID")), 100);
    // A run written by hand past the sequence keeps the next one past it too.
    db->exec(QStringLiteral("insert into InfantO2TherapyRuns (InfantO2TherapyRunID, OrgID, PatientID) "
                            "values (500, 'A1', 1); delete from InfantO2TherapyRuns where InfantO2TherapyRunID = 500"));
    EXPECT_GT(NewKey(*db, QStringLiteral("InfantO2TherapyRuns"), QStringLiteral("InfantO2TherapyRunID")), 500);
}

// Each step is recorded with the checksum of the file applied; a database of
// an older build gets the checksums of the files it applied. A step whose
// file differs from the one the database applied is told by the upgrade
// (tavrel-admin's and the program's) before any step runs, and nothing is
// applied: here step 0001, due again, would fail if it ran.
TEST_F(OneSchemaTest, AStepFileChangedSinceADatabaseAppliedItIsToldBeforeAnyStepRuns) {
    auto db = emptyDatabase("told");
    test::applyStepsUpTo(*db, 141);
    upgradeSchema(*db);
    // Steps 0121 and 0129 too, changed in place before 0130 came: applied without 0123, as released.
    for (const auto& step : schemaSteps()) EXPECT_EQ(recordedChecksum(*db, step.version), step.checksum) << step.version;
    EXPECT_EQ(uncheckedSteps(*db), QStringList());

    // As if step 0139's file had one byte changed since the database applied it.
    QByteArray changed = currentStep(139).toUtf8();
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x20);
    db->exec(QStringLiteral("update dbo.SchemaVersion set Checksum = $1 where Version = 139"),
             {QString::fromLatin1(checksum(changed))});
    db->exec(QStringLiteral("delete from dbo.SchemaVersion where Version = 1"));
    const QString told = test::raisedError([&] { upgradeSchema(*db); }).description();
    EXPECT_TRUE(told.contains(QStringLiteral("0139_references_as_declared.sql"))) << told.toStdString();
    EXPECT_TRUE(told.startsWith(QStringLiteral("The database upgrade was not started"))) << told.toStdString();

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGDATABASE"), mDatabase + QStringLiteral("_told"));
    tool.setProcessEnvironment(env);
    tool.start(test::adminTool(), {QStringLiteral("upgrade")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput() + tool.readAllStandardError());
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("0139_references_as_declared.sql"))) << output.toStdString();
    EXPECT_EQ(count(*db, QStringLiteral("select count(*) from dbo.SchemaVersion where Version = 1")), 0);
}

// A database of the builds between the last change of steps 0121 and 0129
// and step 0130 (c473503's files are today's): a build whose 0121 differs by
// one byte is told before any step runs, on a database not yet at step 0156
// and on one that an earlier upgrade left without 0121's checksum; today's
// build records both checksums. A step that records an older file's checksum
// while the upgrade runs is told as applied and rolled back.
TEST_F(OneSchemaTest, AChangedReleasedStepIsToldOnADatabaseThatAppliedItBeforeItsChecksumWasKept) {
    const std::vector<SchemaStep> changed = stepsWithOneByteChanged(121);
    for (const bool checksumLeftOut : {false, true}) {
        SCOPED_TRACE(checksumLeftOut);
        auto db = emptyDatabase(checksumLeftOut ? "c473503_upgraded" : "c473503");
        test::applyStepsUpTo(*db, 129);
        if (checksumLeftOut) {
            upgradeSchema(*db);
            db->exec(QStringLiteral("update dbo.SchemaVersion set Checksum = null where Version in (121, 129)"));
        }
        const int before = count(*db, QStringLiteral("select max(Version) from dbo.SchemaVersion"));
        const QString told = test::raisedError([&] { upgradeSchema(*db, changed); }).description();
        EXPECT_TRUE(told.startsWith(QStringLiteral("The database upgrade was not started: the step "
                                                   "0121_references.sql of this build is not the one")))
            << told.toStdString();
        EXPECT_EQ(count(*db, QStringLiteral("select max(Version) from dbo.SchemaVersion")), before);
        if (checksumLeftOut) EXPECT_EQ(recordedChecksum(*db, 121), QString());

        upgradeSchema(*db);
        EXPECT_EQ(recordedChecksum(*db, 121), currentChecksum(121));
        EXPECT_EQ(recordedChecksum(*db, 129), currentChecksum(129));
        EXPECT_EQ(uncheckedSteps(*db), QStringList());
        EXPECT_EQ(uncheckedStepsNote(*db), QString());
    }

    auto db = emptyDatabase("recorded_while_running");
    test::applyStepsUpTo(*db, 129);
    std::vector<SchemaStep> steps = schemaSteps();
    for (SchemaStep& step : steps)
        if (step.version == 156)
            step.sql += QStringLiteral("\nupdate dbo.SchemaVersion set Checksum = md5('an older file') where Version = 5;\n");
    const QString told = test::raisedError([&] { upgradeSchema(*db, steps); }).description();
    EXPECT_TRUE(told.startsWith(QStringLiteral("The database upgrade applied the steps 0130 to %1 and rolled them back: "
                                               "the step 0005_")
                                    .arg(steps.back().version, 4, 10, QLatin1Char('0'))))
        << told.toStdString();
    EXPECT_EQ(count(*db, QStringLiteral("select max(Version) from dbo.SchemaVersion")), 129);
    EXPECT_EQ(count(*db, QStringLiteral("select count(*) from pg_attribute where attrelid = 'dbo.schemaversion'::regclass "
                                        "and attname = 'checksum'")),
              0);
}

// The step files as a checkout that turns line ends (Git's autocrlf, CRLF)
// makes them: byte for byte the files of the folder, so that a build of that
// checkout upgrades a database whose steps came from LF files.
TEST_F(OneSchemaTest, ACheckoutWithCrlfLineEndsUpgradesADatabaseOfLfSteps) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString source = QDir(test::stepsDir()).absoluteFilePath(QStringLiteral(".."));
    const auto git = [&](const QString& in, const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(in);
        p.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=walk"),
                                                   QStringLiteral("-c"), QStringLiteral("user.email=walk@localhost"),
                                                   QStringLiteral("-c"), QStringLiteral("core.autocrlf=false")} +
                                           args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    // The repository's attributes and step files, committed as they stand.
    const QString origin = work.filePath(QStringLiteral("origin"));
    ASSERT_TRUE(QDir().mkpath(origin + QStringLiteral("/schema")));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/.gitattributes"), origin + QStringLiteral("/.gitattributes")));
    const QDir folder(test::stepsDir());
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name))
        ASSERT_TRUE(QFile::copy(folder.filePath(file), origin + QStringLiteral("/schema/") + file));
    {
        QFile text(origin + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("two\nlines\n");
    }
    git(origin, {QStringLiteral("init"), QStringLiteral("-q")});
    git(origin, {QStringLiteral("add"), QStringLiteral(".")});
    git(origin, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("steps")});
    git(work.path(), {QStringLiteral("-c"), QStringLiteral("core.autocrlf=true"), QStringLiteral("-c"),
                      QStringLiteral("core.eol=crlf"), QStringLiteral("clone"), QStringLiteral("-q"), origin,
                      QStringLiteral("crlf")});
    // A text file beside them is turned: the checkout does turn line ends.
    EXPECT_EQ(fileBytes(work.filePath(QStringLiteral("crlf/notes.txt"))), QByteArray("two\r\nlines\r\n"));
    const QDir checkout(work.filePath(QStringLiteral("crlf/schema")));
    std::vector<SchemaStep> steps;
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})_(\\w+)\\.sql$"));
    for (const QString& file : checkout.entryList(QDir::Files, QDir::Name)) {
        const QByteArray bytes = fileBytes(checkout.filePath(file));
        EXPECT_EQ(unheld(file, bytes), QString());
        const auto m = pattern.match(file);
        steps.push_back({m.captured(1).toInt(), m.captured(2), QString::fromUtf8(bytes), QString::fromLatin1(checksum(bytes))});
    }
    ASSERT_EQ(steps.size(), schemaSteps().size());

    auto db = emptyDatabase("lf");
    test::applyStepsUpTo(*db, 141);
    EXPECT_GT(upgradeSchema(*db, steps), 0);
    for (const auto& step : schemaSteps()) EXPECT_EQ(recordedChecksum(*db, step.version), step.checksum) << step.version;
}

// An older database keeping topics and data points under no parent (the
// upgrade adds their keys not valid): a new template and a new extract take
// keys past them and start empty.
TEST_F(OneSchemaTest, ANewParentAfterAnUpgradeThatKeptRowsAdoptsNone) {
    auto db = emptyDatabase("kept");
    test::applyStepsUpTo(*db, 120);
    db->exec(QStringLiteral(
        "insert into NoteTemplateHeaders (TemplateID) values (1); "
        "insert into NoteTemplateLines (TemplateLineID, TemplateID, NoteLineCodeID) values (1, 2, 'RESP'), (2, 2, 'CV'); "
        "insert into DataExtracts (DataExtractID, OrgID) values (1, 'A1'); "
        "insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID) "
        "values (1, 5, 'Apgar1Min')"));
    upgradeSchema(*db);
    const std::int32_t templateID = NewKey(*db, QStringLiteral("NoteTemplateHeaders"), QStringLiteral("TemplateID"));
    const std::int32_t extractID = NewKey(*db, QStringLiteral("DataExtracts"), QStringLiteral("DataExtractID"));
    EXPECT_GT(templateID, 2);
    EXPECT_GT(extractID, 5);
    EXPECT_EQ(count(*db, QStringLiteral("select count(*) from NoteTemplateLines where TemplateID = $1"), {templateID}),
              0);
    EXPECT_EQ(count(*db, QStringLiteral("select count(*) from DataExtractDataPoints where DataExtractID = $1"),
                    {extractID}),
              0);
    EXPECT_EQ(count(*db, QStringLiteral("select count(*) from NoteTemplateLines")), 2);
}

// The work that deferred the checks has its own rows checked as it ends; the
// caller's later statements are checked at once, and a rolled-back work
// leaves no deferral behind either.
TEST_F(OneSchemaTest, ADeferralEndsWithTheWorkThatAskedForIt) {
    const QString orphan = QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID) values (1, 999)");
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "rolled back");
        cn().BeginTrans();
        {
            TransactionScope work(cn(), QStringLiteral("work"));
            work.deferReferenceChecks();
            // The work writes a line before its template, which the deferral allows.
            cn().exec(QStringLiteral("insert into NoteTemplateLines (TemplateLineID, TemplateID) values (2, 5)"));
            cn().exec(QStringLiteral("insert into NoteTemplateHeaders (TemplateID) values (5)"));
            if (committed) work.commit();
        }
        EXPECT_EQ(test::raisedError([&] { cn().exec(orphan); }).sqlState(), QStringLiteral("23503"))
            << "the caller's statement was not checked at once";
        cn().RollbackTrans();
    }
    // A work whose own rows break a reference is told at its end, not at the caller's commit.
    cn().BeginTrans();
    {
        TransactionScope work(cn(), QStringLiteral("work"));
        work.deferReferenceChecks();
        cn().exec(orphan);
        EXPECT_EQ(test::raisedError([&] { work.commit(); }).sqlState(), QStringLiteral("23503"));
    }
    cn().RollbackTrans();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from NoteTemplateLines")).toInt(), 0);
}

// One data point once in an extract however its code is spelled; a database
// whose repeats kept the key out gets it from the first upgrade after they
// are removed.
TEST_F(OneSchemaTest, ADataPointIsStoredOnceHoweverSpelled) {
    execute(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1')"));
    execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID) "
                           "values (1, 7, 'BirthWeight'), (2, 7, 'Diag'), (3, 7, 'diag')"));
    EXPECT_EQ(test::raisedError([&] {
                  execute(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                                         "DataPointCodeID) values (4, 7, 'birthweight')"));
              }).sqlState(),
              QStringLiteral("23505"));

    auto db = emptyDatabase("repeats");
    test::applyStepsUpTo(*db, 129);
    db->exec(QStringLiteral(
        "insert into DataExtracts (DataExtractID, OrgID) values (7, 'A1'); "
        "insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, DataPointCodeID) "
        "values (1, 7, 'BirthWeight'), (2, 7, 'birthweight')"));
    upgradeSchema(*db);
    EXPECT_EQ(upgradeFindings(*db, 129),
              QStringList{QStringLiteral("Data points stored more than once in an extract under different spellings "
                                         "were kept (extract 7 holds data point BirthWeight as BirthWeight, "
                                         "birthweight); remove the repeats on the extract's data points screen.")});
    EXPECT_TRUE(db->exec(QStringLiteral("select to_regclass('dataextractdatapoints_once')")).isNull(0, 0));
    db->exec(QStringLiteral("delete from DataExtractDataPoints where DataExtractDataPointID = 2"));
    upgradeSchema(*db);
    EXPECT_FALSE(db->exec(QStringLiteral("select to_regclass('dataextractdatapoints_once')")).isNull(0, 0));
}

} // namespace
} // namespace tavrel
