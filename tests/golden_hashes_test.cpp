// Golden values: the exact bytes of the rebuilt lumps of real and synthetic levels, which every change to the builder must keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/sha256.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

// Rows are filled by position, in the order level, VERTEXES, SEGS, SSECTORS, NODES. Every field is
// a plain string pointer, so two swapped digests still compile and show up only as failing
// comparisons. Keep this order in step with both tables and with the row that ExpectGoldenBuild
// prints.
struct Golden {
    // The two tables use this differently: in kHalls it is a number in decimal text, which the
    // test converts with atoi, and in kFreedoom2 it is the name looked up in the archive. In both
    // it also labels failures and the printed replacement row.
    const char* level;
    // This and the next three are SHA-256 digests written as 64 hex digits. They are compared as
    // text with what Sha256Hex returns, so the letter case has to match as well.
    const char* vertexes;
    const char* segs;
    const char* subsectors;
    const char* nodes;
};

// The digest covers the vector's memory as it stands, so the order of the records counts as much
// as their values: the same segs in another order give another digest. T has to be a plain record
// type without padding, laid out like the lump's own records, or the result would no longer stand
// for the lump's bytes.
template <typename T>
std::string HashOf(const std::vector<T>& records) {
    // The length is in bytes, not records: three records of 4 bytes go in as one run of 12. With
    // size() alone only the front of the lump would be hashed, and a change further back would
    // pass unseen. An empty vector is passed as length 0, possibly with a null pointer.
    return Sha256Hex(records.data(), records.size() * sizeof(T));
}

// The checks are EXPECT rather than ASSERT, so one differing lump does not hide the state of the
// other three, and the function always gets as far as printing the replacement row.
void ExpectGoldenBuild(const BuiltLumps& built, const Golden& golden) {
    // The digests are kept in variables because each is needed up to three times: for the check,
    // for the decision to print, and in the printed row.
    std::string vertexes = HashOf(built.vertexes), segs = HashOf(built.segs);
    std::string subsectors = HashOf(built.subsectors), nodes = HashOf(built.nodes);
    // The left side is a std::string, so the comparison is by characters and not by pointer. The
    // label names the lump, which helps to narrow a failure down: SEGS failing alone means that
    // the vertices, subsectors and nodes still came out the same.
    EXPECT_EQ(vertexes, golden.vertexes) << "VERTEXES";
    EXPECT_EQ(segs, golden.segs) << "SEGS";
    EXPECT_EQ(subsectors, golden.subsectors) << "SSECTORS";
    EXPECT_EQ(nodes, golden.nodes) << "NODES";
    // In the table's own form, for recording a deliberate change.
    if (vertexes != golden.vertexes || segs != golden.segs || subsectors != golden.subsectors ||
        nodes != golden.nodes)
        std::printf("    {\"%s\", \"%s\",\n     \"%s\",\n     \"%s\",\n     \"%s\"},\n", golden.level,
                    vertexes.c_str(), segs.c_str(), subsectors.c_str(), nodes.c_str());
}

// Built twice: with a side table wherever it holds up to 2^24 codes (every
// freedoom2 level; the builder's own limit, kSideTableCodes, is lower), and
// with every code found from the sector boxes, which must give the same bytes.
void ExpectGolden(Level& level, const Golden& golden) {
    // Both passes build the same Level object, so the second also shows that building and
    // exporting leave the level fit to be built again with the same result. The limit of 0 leaves
    // no room for a table at all, which forces the path through the boxes.
    for (uint64_t tableLimit : {uint64_t{1} << 24, uint64_t{0}}) {
        // The trace is the only thing that tells the two passes apart in a failure message, since
        // both compare with the same digests.
        SCOPED_TRACE(tableLimit ? "side codes from a table up to 2^24 codes" : "side codes from the boxes");
        // Each pass gets a builder of its own, so that nothing the first one worked out, such as
        // its table, can serve the second and hide a difference.
        NodeBuilder builder;
        // The limit has to be set before the build, because the choice between table and boxes is
        // made while building. It goes through the test accessor, which lifts it above the
        // builder's own limit so that larger levels use the table too.
        NodeBuilderAccess(builder).SetSideTableLimit(tableLimit);
        // The same recorded row serves for both limits. That is what ties the two paths together:
        // if they gave different bytes, at least one of them would fail here.
        ExpectGoldenBuild(BuildAndExport(builder, level), golden);
    }
}

// The halls of the scaling benchmarks, named by the linedef count asked for.
const Golden kHalls[] = {
    {"1000", "b1a5a0e8862a4b479439ea56880c04acf9e5bdab8db454e9d7124dfb3153a9c6",
     "92d8965fdb51219068d2d2781cb3d831e85e51d392a8d73629e09856df9f31d1",
     "0e5929a0978285b155d2907bc4f994b06d246b6d8214978c19121358cb388008",
     "31f19338888920ee5a01ec5fb2ac162a5ea1f5fdab59dac1852cad4f8ca92629"},
    {"2000", "3fd0c11a1c862c25c7bdfdcb2a81098683e71e0c53f8bdbe93bc8c12266843c3",
     "433b3882d689e7251bd55169f2eaf8a2777f2027814f5a7ed73db32f3b2cc193",
     "d061a36844535956d8af82b9bf7ac2f850950efc1b2ea23307b8e4b7857ba64c",
     "be728b42d7188322161cf70216f51bb3c2ea8153f1891bdc980aa666c687c826"},
    {"4000", "01db1e24e215cd09c1ab69c1af178c404d428c7d19a4b3727922eeb911db02ca",
     "34d06ac6bf5480f0d402da1ee60333633555df113111c7272d012caa56ea9a44",
     "557192bf0bb6af1168b1afea7e1165c265ef6dc8965039f5dd0dbd2b793b88f4",
     "7406920dd59a2fbb8e90a6e8c78a2ff80fcd98f9fd8745561809de748c52d68b"},
    {"8000", "36b255b37e34360a3b2313eb54aa2dde10fd78664bd228f4f574df62998cfd4f",
     "9b74d1cef4d0078458271eec39de2b6d20cf8cc15024ececbdb2e22e2534ce55",
     "3157b5c4072c230d7dc42393e344ecb0c51b1ee198fc76eebba3970d118bf24d",
     "042812ed3dbf8224a3cc8e32aae3e43a1bfa95353259c169cef6ed762465adc7"},
    {"16000", "fd37acf92053d5dca0e8b9f9ed1c705bb56cf042e1d25b08401ccc1a5a485834",
     "4dad7f3f3f87cd1bd9ee7df0cb352bb76d9105d882fabbb30752c48ffa582096",
     "9e8ef531ea1f391c584542531a901014109c927523095ad6621e24f831b575ce",
     "4551291ef4e973aa8774c8116c5eb7a3d4900d3564b151e5083c0bfc285149d7"},
};

// The SEGS of MAP14, MAP20 and MAP26 were recorded again when mixed leaves
// started to lead with the seg of their majority sector: a few leaves there
// (overlapping lines, the blood-floor trick sectors, a sliver) face more than
// one sector. Their other lumps, and every other level, kept their bytes.
// MAP09, MAP10, MAP13, MAP14, MAP15, MAP19, MAP25, MAP26, MAP27 and MAP28
// were recorded again when a leaf whose segs face sectors that look unalike
// (heights, flats or light) started to be divided further, each stray seg
// shoved behind a partition along its own line (pointing the way that
// leaves the rest of the set in front of it): those levels alone held
// such leaves. MAP01, MAP13, MAP14 and MAP27 were recorded again when a
// level whose first tree has a leaf reaching into a sector of another floor
// height started to be built again the mending way (divided pieces stand
// for their linedef's line, a partition's own segs lie on it, a partition
// that grazes a seg's end is passed over): those four alone had such a
// leaf. No other level changed a byte.
const Golden kFreedoom2[] = {
    {"MAP01", "20aaf335ec42aa83af903220ee419da82acb47b93b1157b7622d784b15a7d727",
     "7ee271884a61f2e973998866b60daddf75eff0b08b91910340606a7d2e2d2e6c",
     "131a9d67ac87e3f745eb850c293a0d4d02b2c4b97c563ab22b45625fffb4ffe5",
     "c914d72c05ab38969177c6d0e8eb31fa285ccb0409c672a4f87f8013f84e5a74"},
    {"MAP02", "06b8b83c42757c988f4042880f343bff8d20db95d40796296a05ae649f4065ef",
     "586f85533dadccc91522f9b6bd1c613f5a6640c632f0d65e2a832294bea84a64",
     "44d810d12a3a3700a591bd82670f7f81fca6f3da21af7b0dd79d8fbf52d26d28",
     "cab98c7e6b46788a3f83657c44141e5587c63a30bd283fba33706b3784eb2ec6"},
    {"MAP03", "d79da0dff4b8c7e619efc2ee559f6a3e6f85e61cfdc57af62e799771ba721e88",
     "b975f4029110eb95484a30411a0d98ccfb4d2d4e3713bfd2b5f7d185cb385f59",
     "f6255cbfc98d6e192ae8167af6716083a4ef3bf370741a8c680f4de0534c3e29",
     "529cdb6795c449f8dd10c4f39932a56d49cb81d0af82f218b236f1b7527075c0"},
    {"MAP04", "bc2b90fe123041d5e375d6d5b28b61a6fda83ca64cc9866241cc898ba13118ad",
     "1b3c1612ea30ba74cd86caebd9f20870b888ad531939defa82388e720e20a339",
     "49fc27f55ddd070c3feddb80a26dd93e154b628cdea583c9314e1b8e8bdaa043",
     "b1a9e4eb8d2b30224bcbdb7d24aa115213c56307de47bf357667894bb37322ce"},
    {"MAP05", "43b4628620656fdc3c45b96679ccd2469f43191ab0ddcce4269df205194073d1",
     "618a6b44a11273ad5cc5893f0ced39ab83d4157120951f87e80c691f67cc441a",
     "0600e49dccd3494d4ca0027c8d1d0f6d7aaefc3dfc16d7de6833687a858173ec",
     "cdf121a53057b73c2db8750e02e4bd6caf5c90eefc2a90817b4ddaec11a4a4eb"},
    {"MAP06", "073306788083ae311b92fdfd8e95a8674ec6dbcaff0fb1d20c22f10e91405853",
     "f7b67c871a4e7bbfbbf4fe45fac3c3c05f3984984a8130825cd80d7473631149",
     "f45f9358288628c81335cbe1d6719cafe86798cc73663719a362572aaabfcd35",
     "91a4f51a90d7be9a338f9936dc96cf580e27a29d73a5b03fd9d249344812b82f"},
    {"MAP07", "52dbd588566094e3bc1f3edc6d5fe71e1ad0bd4a5c056f67ae7bf76af0d173de",
     "dc5c20497d1a0d7b025896e6b831fc5f8573f7c0af737f5fd18be5d1b9b3dc65",
     "a3edab173f62b6bd2b34587f4051f91646f0d9add5e69fe6a7a0c48f4d28ac5a",
     "0ee4f3065a2e139da710b4cd7929681d854f94c5f8b9cca20742e3f789855068"},
    {"MAP08", "2b48dd130ea397c409ff67bd172f3407a880b93dd046395ff269efd2b3f36a60",
     "78efebb52abb515341a0cb4367c78ac0ff2cf1866495ccab1f0720b5f91392b6",
     "c6517100d698592a64d871f7477e7f795d9e33cb6b69de0ba5dde610c8bb9b12",
     "d1540c6c5e611e2ee62a22ad788477be5a0429269b44125c13fdfd91ee692b8e"},
    {"MAP09", "146babe34412a17a6391fb2da76786887a30db973d533bb387ad102edad70e4a",
     "953eefe4e6ea9e38b4d0375c0802fd1ba27ee493d8333824f7f6f783c20aa8a7",
     "bf91c092c1eb95dc1e8b4c2c85560abef65e140dfc9df5329047b7b315140d64",
     "5952c15354ea2b7e7a872a09d276a37eec6792156425489d1a73cc4a9c16ff30"},
    {"MAP10", "1491226fee562ddcc98f9440711cbb025f3243d88e0ed772156ce59a5e91e226",
     "72ded66265ad20d5a7ae472638c002c2bbd85c3315641a750108729d1b4c420e",
     "dd68460a6f0378b8eb3c65bc9d3e4090bb053f511ccba055b3eaa4ad286d5f25",
     "a2910a69276aefca68116b2ec645c14c2240be1d58b9ec5991e46784dc9cb021"},
    {"MAP11", "439543986d7f3675f0c92907683cb65c2332a2e03235ea261b29693b6bd59a88",
     "9521c25729ff108dc0ec8237701eafbbda968d4eae435894c0f617542f06fdec",
     "743e21654d2c858b3f79ca167ee1521e32f5bf0aa9733f14afa1fdb1a2f2f25a",
     "1c6c0ab67c7e4a5dbe39237a11fa04251169e13d394fc1626ecb0e2cdb8bd4d8"},
    {"MAP12", "1e58c4a46a6631a466527a8a4da9f833da32cfba42ff599ea0545b27c5b48d48",
     "62697cd2ea88f6f4bb36f17c98910956f2cc382abecbe4e0379ccdaf3a9719ca",
     "392104e4e597d6c759057af5226cd063c10dba610c43c7d956dfbca44ddf4a76",
     "73026b99210caac7fc72221b1c2201e1a66ed82fd49697dc59e474a0ed5c30f7"},
    {"MAP13", "7207e288167eab07b3c57f370e3310fea027612591be40af1ecf1bfa343242a4",
     "a712006de95d0d31209ff63ac2025978f040b27afcbd31d9f5e6c573f4d1aed3",
     "eb88d1231c8b8533be609e6013b8705d33be24038a14843ce1aa300bee8e932b",
     "87f286e391bf33aaf5e748cc8c4b51177510fb54ffe6bfd75a11a1100247fce9"},
    {"MAP14", "9d2fc6a88bdb7eb0801b70302e26077df896deac7fcafac1c40f41d5563b477f",
     "469334b48847d7346f3bbca0477fde387981d9c331df5e0a9dd93c045d11666e",
     "ad00fb5d5edc16bca50fac17828a2336b563e1544876979e6354869639ee7a52",
     "a30e3e1c5f4d045c7298e8765bb85c1d4cc6f6f8453a5fee4875f23fec1051f6"},
    {"MAP15", "7f14bd2ad2b375f3189ba94fbe8dd4bc7be44cba28c24a3d10354079d1339f83",
     "86b914711f273d728407101723821f05b0de0f5b552fce4d0bb8bcff96f14127",
     "d58ef5a783e2bccf5bc78b62f784280b7575d0221ba7672ed3f5d39d13a594c6",
     "80fc9d99e6c247c48c169f103aaa87197b7918a53d2dfc1b10856aa0a02b9214"},
    {"MAP16", "772b4505addf3ed2bf506f5e8cf3a645ce1663b2377ebcde5750c7ef7e453896",
     "dc09c126758ac9d09d327acf49d5be4243ba2961879e6cf58957579b1feb6c68",
     "e6c995685e721bd189f7bc46b91926fb0866f57c7b8d24a5f9ac7701d63a040c",
     "27d8028c91f5955bf9a20d9d4308d15b39e75f5d98c5f725ffd8953640073b78"},
    {"MAP17", "1635389bc0e91c101ec58e31398aa5d2ed3f4b6e59dbaa5e8363040bdf9b15d2",
     "3287562968054d39035ef0b057946c4d772b260c396713139cc99787b1e96e25",
     "475493d2062d3631cf91fb1e6469f7e3db004a8781463642bdc55ced65c8f183",
     "fc2becdea6c663596793f831eedf99daadc3a79e127b1d6c942cd9fa30de58a6"},
    {"MAP18", "e1877ac74009181370258a3cab615caaf356ae040f83347b3ee63e35bedf121f",
     "947e5f9283189395435bd997796bf29016cfa0d982d84082ddeaaf737c8ad168",
     "72af52f8a230686dfa25e02e2d25baf3fb88cef969e13d191aa18ee3cc6c1ea0",
     "ac5236382dc6a217df19e76aa6f252bc74ca7a9bdb534db9873845d5d03566bf"},
    {"MAP19", "2a359696b648875f3e054f1e967aa2ebe15229e485147907129d110958db95ad",
     "a75e7b9d5cc1bd20fdbb6d64546c473dfcf4e55658237556df751616dde32427",
     "8b7cfa0af5e16818e181aa4940ebe3ee17ac12c5dca87b6abd39e82896a57f40",
     "e293c3346e78bb354c5e5d706a2c5273f660134cfee55fe2a23307365cbd382d"},
    {"MAP20", "1e630a0359486e6eb46ea439f283f779f61c8c3132ef2b01055caebbc9bbae6c",
     "6c067e1502519fbd1a0c844d180459988ceff9a20d60e4816cc9512c6bd4de2b",
     "4b664f1484398010303c6b59f8f467940026f061a9e3683d86d00101dd1fdba9",
     "69540d265de93c11d51c5521668ed8a5dfc8a9568a7bced47899f0e4663dc676"},
    {"MAP21", "850d65a99b1850b2794e73f71a8b3c0d9c9f0916d7adb3dd68649e15f8d1d82a",
     "388d3668980f41ead2ebb4f9c448e6afaa053526770291a63acf51a680fcc09b",
     "ec3b8527910cf539166ddbd6b575825d716d5578b6ec484550981694cb912d59",
     "bc9c0339ccbb395718bf12f22ccea2ab3f8ccf63e71e375b3e255f6e8f89d0ba"},
    {"MAP22", "0f58d9f5460e9814090a434d4f46da30cc0b46120d744628ce90d5db2c156fd8",
     "23e0bc1b586e235444fcc2288f21a151f72ffdd72f2f606009dca456a66311e0",
     "27376cffbb4c9c6640a94b04776e5fb3793311216f5e9a4b9fca044a20200f60",
     "a2429477d3c11d7363cb92376937afd0e943b4ba763ed14c6eddd9dbc302dc54"},
    {"MAP23", "2999660abcb6dda01b8a745d030cb9e869080282f619745cc087272b151888f8",
     "3d5fe3cc344b51792d65a0b56bc100b575b53461ae9441a22fc3f6296bb7410e",
     "ce17349d76d8959a75fbb29eaebdbadfc0890da0208bcf7a57eade89fe5122b8",
     "1967614a234b4d547cc66a45deba83bbe6a76f4686107ea7b9bf7139c398202f"},
    {"MAP24", "5ff6f5535f2713fe062b313b34b4f7ed154d274c0ad88dbbaaf97fefa1bf3a3c",
     "79936d4e5618ffe9f0bc8779e43396bcc466459ce8c090ef10a657b5d2d6ccd8",
     "191b8349c7aeb763f184efb04c073a7807b55b49fa20d28261a6997aab866d1d",
     "e3d47157ae38f2ba0c7889a3244ac683a39b346f8e4fcac1e41a0b400789a5d0"},
    {"MAP25", "acbdb50d825d7b4eec533adf87aae78fa8722977ea5a258a1d43aed83e0d4854",
     "1e98eb0cc9c5f1c78e8d45612c7ce6f863e39dcf6cea0470cd79c61b0ae88b12",
     "bf4cf115da66c064342f07930e2cf80a20afc8755bd08e6c3ca3c8865723fad9",
     "2bacaa352f11705d0daedfdb413d284536d723e94c9b57ecef0120c39307f318"},
    {"MAP26", "60501dd0b16cdcb3eee032d2f9e2d231f0e92594981f23fc9974773a2c402f6e",
     "2d07ece56f20dfe795794a4258f9b7eefe07ea71dbac53f8e477b59cafbc680f",
     "268def7d1dd5e235ac5a49466ba8fb6cece994ddda642c4b675dbc2323ce7f1b",
     "22d59754605a89fc06e21d35bdf69322dd0be665e9d475b169c6cee81052e610"},
    {"MAP27", "6c8051b525e8f04e4ac9c8a5110583749ad6cac362eb66f0e77cc14c3cd2f019",
     "6d3a8e0275a052af8d2137eaf69e16805991ff8cfc6a955241e7df966c49dd78",
     "79b4449c5c65493d5f23ee589e44392b08f7b78060b74a4f2aa01903dce2a39f",
     "b762de968a7829890639dd25a52e1d32e6ac869eaf7133540c5260dfc138991e"},
    {"MAP28", "a45a762b459398775854526c3bbc0512cd3d5319c1d1d3e95736ff4d1b3c6408",
     "86276abf14a6a1088d53ee25388b796d6a5c1279eae80c6f6694a40060167cfb",
     "e759cb1cce4fa094c0c667ec01f1f52847d957d6cd0f66c623ffd370cffa1f5b",
     "a534b700bd4b4c5e5694847f2155ab84d8f15bf0a461e05e7b9c9060671a9ce0"},
    {"MAP29", "68e0c754c601e32bf6c531acacab22619cd1684b130ac3c6444a067029473ff8",
     "2fea5f5c3e2dcc9eed40d1321a22b71d11357583e6a72b738cb2ffdfd0e6f368",
     "81246a1d9ab8f98ccfddd4d6e2f4b233e11e1af90d1c27471f40d17f2395fdf6",
     "2c3d8b808de78ba8102b45e5b8ec6c034e28f450e39867ef71f13066ff3bab23"},
    {"MAP30", "9b3c2ea62eb7f1eba47f8b1ea0815fb89d9b944932df67c61c685bb96b7eba85",
     "43d9870fb0f05f8b7c39d68533fa162c0b2de4b983f313165c3fd51a9fd702d3",
     "c1036d8ac19a34e123172e3d1e9a0fa8b2e72f2234e89f8de3010622c6a15e20",
     "dc8e090750ac5f12d19a9b2a807d97ed5f92e364bdd1a94d0c3dd0b7473074c7"},
    {"MAP31", "c65c86c500fd7fe3f9f0fb3f8ce1f467db5d28b4863f6202bf89a3edc2508c5e",
     "8a5f2fd76bd245242f68cfad720d8f69368ceab3bec99692edbf735347a4b37b",
     "ce60c55793b521e760ffdfbb6ec71fdf65164604a56ad18359658145f458137c",
     "58b94e40a6e9d07495d75b916de5b6a9608c925acaa36a8c369c5d8c0dd45c3d"},
    {"MAP32", "326c44b8be7d4171b0ee39a8ce4b5fa5c418cd409e838353e9564fb9fd166244",
     "a87a45268524505ac47b9498978d3edccaa69a304d432d7bc1bd4fb62b20494d",
     "9dd83204c8f178639856267fd1a05baa2839c72ccab41c52de7df5badf97c012",
     "7174c5311d0eecbc7db6804f2d04c993d11becab9e955c7d92e5f1531c41253a"},
};

} // namespace

// The levels are generated, so this test needs no game file and runs on every machine, unlike the
// freedoom2 one. The digests depend on the generator as well: a change to MakeHallWithLineDefs or
// LevelFromSketch that alters the geometry fails here even if the builder is untouched.
TEST(GoldenHashes, SyntheticHallsBuildTheRecordedBytes) {
    for (const Golden& golden : kHalls) {
        // This trace nests with the one in ExpectGolden, so a failure names both the level and the
        // way its side codes were found.
        SCOPED_TRACE(golden.level);
        // "1000" becomes 1000 here. A row whose name does not start with a number would become 0
        // without any error, so names in kHalls must stay numeric. The result is held in a
        // variable because both passes of ExpectGolden build from it.
        auto level = LevelFromSketch(MakeHallWithLineDefs(std::atoi(golden.level)));
        ExpectGolden(*level, golden);
    }
}

// The loop follows the table and not the archive's directory, so a level in the file without a row
// is not checked. The digests belong to the geometry they were recorded from: a freedoom2.wad with
// other map contents fails here without any change to the builder.
TEST(GoldenHashes, EveryFreedoom2LevelBuildsTheRecordedBytes) {
    std::string shared = SharedWad("freedoom2.wad");
    // An empty path means that the file was not found. The test is then skipped and not failed, so
    // a passing run on such a machine says nothing about these levels.
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    // This is only a reference obtained from copy, which is therefore a named local that lives
    // until the loop is done.
    WadArchive& archive = copy.Archive();
    // Stopping here gives one clear failure. With an unreadable archive every row of the table
    // would fail for the same cause.
    ASSERT_TRUE(archive.IsValid());
    for (const Golden& golden : kFreedoom2) {
        SCOPED_TRACE(golden.level);
        LevelLumps lumps = GeometryOf(archive, golden.level);
        // A level that yields no linedefs would only produce misleading digests. Unlike a digest
        // mismatch, which lets the loop go on, this ASSERT ends the whole test, and the levels
        // after it are not checked.
        ASSERT_FALSE(lumps.lineDefs.empty());
        // The pointer from LevelFromLumps is a temporary that lasts until the end of this
        // statement, so the Level behind it is there for both builds and is released before the
        // next row.
        ExpectGolden(*LevelFromLumps(lumps), golden);
    }
}
