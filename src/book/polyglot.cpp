// Polyglot opening books, read only: the position key from the format's
// published numbers, recognising the file, the bisection over its entries,
// decoding the stored moves against the legal moves, choice and shares.
#include "book/polyglot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/util.h"
#include "board/attack.h"
#include "board/movegen.h"

// Turns a position into the moves a Polyglot file offers for it, with their weights. polyglot_open
// checks a file and leaves its stream and entry count in a PolyglotBook; polyglot_moves then
// hashes the position, bisects the file for that key, matches the stored moves with the legal ones
// and adds up their weights. The choice and share functions at the end work on the resulting
// PolyglotMoves alone, without touching the file. A failed read comes back as -1 or
// POLYGLOT_UNREADABLE with errno holding the reason, so errno has to survive until the message is
// made.
static const char MODULE[] = "polyglot";

// The format's numbers in its own order: pieces (64 each, in the order
// black pawn, white pawn, black knight, .. white king), then the castling
// rights, the en-passant files and the side to move.
const uint64_t polyglot_random[POLYGLOT_RANDOM_COUNT] = {
    // clang-format off
    0x9D39247E33776D41ULL, 0x2AF7398005AAA5C7ULL, 0x44DB015024623547ULL, 0x9C15F73E62A76AE2ULL,
    0x75834465489C0C89ULL, 0x3290AC3A203001BFULL, 0x0FBBAD1F61042279ULL, 0xE83A908FF2FB60CAULL,
    0x0D7E765D58755C10ULL, 0x1A083822CEAFE02DULL, 0x9605D5F0E25EC3B0ULL, 0xD021FF5CD13A2ED5ULL,
    0x40BDF15D4A672E32ULL, 0x011355146FD56395ULL, 0x5DB4832046F3D9E5ULL, 0x239F8B2D7FF719CCULL,
    0x05D1A1AE85B49AA1ULL, 0x679F848F6E8FC971ULL, 0x7449BBFF801FED0BULL, 0x7D11CDB1C3B7ADF0ULL,
    0x82C7709E781EB7CCULL, 0xF3218F1C9510786CULL, 0x331478F3AF51BBE6ULL, 0x4BB38DE5E7219443ULL,
    0xAA649C6EBCFD50FCULL, 0x8DBD98A352AFD40BULL, 0x87D2074B81D79217ULL, 0x19F3C751D3E92AE1ULL,
    0xB4AB30F062B19ABFULL, 0x7B0500AC42047AC4ULL, 0xC9452CA81A09D85DULL, 0x24AA6C514DA27500ULL,
    0x4C9F34427501B447ULL, 0x14A68FD73C910841ULL, 0xA71B9B83461CBD93ULL, 0x03488B95B0F1850FULL,
    0x637B2B34FF93C040ULL, 0x09D1BC9A3DD90A94ULL, 0x3575668334A1DD3BULL, 0x735E2B97A4C45A23ULL,
    0x18727070F1BD400BULL, 0x1FCBACD259BF02E7ULL, 0xD310A7C2CE9B6555ULL, 0xBF983FE0FE5D8244ULL,
    0x9F74D14F7454A824ULL, 0x51EBDC4AB9BA3035ULL, 0x5C82C505DB9AB0FAULL, 0xFCF7FE8A3430B241ULL,
    0x3253A729B9BA3DDEULL, 0x8C74C368081B3075ULL, 0xB9BC6C87167C33E7ULL, 0x7EF48F2B83024E20ULL,
    0x11D505D4C351BD7FULL, 0x6568FCA92C76A243ULL, 0x4DE0B0F40F32A7B8ULL, 0x96D693460CC37E5DULL,
    0x42E240CB63689F2FULL, 0x6D2BDCDAE2919661ULL, 0x42880B0236E4D951ULL, 0x5F0F4A5898171BB6ULL,
    0x39F890F579F92F88ULL, 0x93C5B5F47356388BULL, 0x63DC359D8D231B78ULL, 0xEC16CA8AEA98AD76ULL,
    0x5355F900C2A82DC7ULL, 0x07FB9F855A997142ULL, 0x5093417AA8A7ED5EULL, 0x7BCBC38DA25A7F3CULL,
    0x19FC8A768CF4B6D4ULL, 0x637A7780DECFC0D9ULL, 0x8249A47AEE0E41F7ULL, 0x79AD695501E7D1E8ULL,
    0x14ACBAF4777D5776ULL, 0xF145B6BECCDEA195ULL, 0xDABF2AC8201752FCULL, 0x24C3C94DF9C8D3F6ULL,
    0xBB6E2924F03912EAULL, 0x0CE26C0B95C980D9ULL, 0xA49CD132BFBF7CC4ULL, 0xE99D662AF4243939ULL,
    0x27E6AD7891165C3FULL, 0x8535F040B9744FF1ULL, 0x54B3F4FA5F40D873ULL, 0x72B12C32127FED2BULL,
    0xEE954D3C7B411F47ULL, 0x9A85AC909A24EAA1ULL, 0x70AC4CD9F04F21F5ULL, 0xF9B89D3E99A075C2ULL,
    0x87B3E2B2B5C907B1ULL, 0xA366E5B8C54F48B8ULL, 0xAE4A9346CC3F7CF2ULL, 0x1920C04D47267BBDULL,
    0x87BF02C6B49E2AE9ULL, 0x092237AC237F3859ULL, 0xFF07F64EF8ED14D0ULL, 0x8DE8DCA9F03CC54EULL,
    0x9C1633264DB49C89ULL, 0xB3F22C3D0B0B38EDULL, 0x390E5FB44D01144BULL, 0x5BFEA5B4712768E9ULL,
    0x1E1032911FA78984ULL, 0x9A74ACB964E78CB3ULL, 0x4F80F7A035DAFB04ULL, 0x6304D09A0B3738C4ULL,
    0x2171E64683023A08ULL, 0x5B9B63EB9CEFF80CULL, 0x506AACF489889342ULL, 0x1881AFC9A3A701D6ULL,
    0x6503080440750644ULL, 0xDFD395339CDBF4A7ULL, 0xEF927DBCF00C20F2ULL, 0x7B32F7D1E03680ECULL,
    0xB9FD7620E7316243ULL, 0x05A7E8A57DB91B77ULL, 0xB5889C6E15630A75ULL, 0x4A750A09CE9573F7ULL,
    0xCF464CEC899A2F8AULL, 0xF538639CE705B824ULL, 0x3C79A0FF5580EF7FULL, 0xEDE6C87F8477609DULL,
    0x799E81F05BC93F31ULL, 0x86536B8CF3428A8CULL, 0x97D7374C60087B73ULL, 0xA246637CFF328532ULL,
    0x043FCAE60CC0EBA0ULL, 0x920E449535DD359EULL, 0x70EB093B15B290CCULL, 0x73A1921916591CBDULL,
    0x56436C9FE1A1AA8DULL, 0xEFAC4B70633B8F81ULL, 0xBB215798D45DF7AFULL, 0x45F20042F24F1768ULL,
    0x930F80F4E8EB7462ULL, 0xFF6712FFCFD75EA1ULL, 0xAE623FD67468AA70ULL, 0xDD2C5BC84BC8D8FCULL,
    0x7EED120D54CF2DD9ULL, 0x22FE545401165F1CULL, 0xC91800E98FB99929ULL, 0x808BD68E6AC10365ULL,
    0xDEC468145B7605F6ULL, 0x1BEDE3A3AEF53302ULL, 0x43539603D6C55602ULL, 0xAA969B5C691CCB7AULL,
    0xA87832D392EFEE56ULL, 0x65942C7B3C7E11AEULL, 0xDED2D633CAD004F6ULL, 0x21F08570F420E565ULL,
    0xB415938D7DA94E3CULL, 0x91B859E59ECB6350ULL, 0x10CFF333E0ED804AULL, 0x28AED140BE0BB7DDULL,
    0xC5CC1D89724FA456ULL, 0x5648F680F11A2741ULL, 0x2D255069F0B7DAB3ULL, 0x9BC5A38EF729ABD4ULL,
    0xEF2F054308F6A2BCULL, 0xAF2042F5CC5C2858ULL, 0x480412BAB7F5BE2AULL, 0xAEF3AF4A563DFE43ULL,
    0x19AFE59AE451497FULL, 0x52593803DFF1E840ULL, 0xF4F076E65F2CE6F0ULL, 0x11379625747D5AF3ULL,
    0xBCE5D2248682C115ULL, 0x9DA4243DE836994FULL, 0x066F70B33FE09017ULL, 0x4DC4DE189B671A1CULL,
    0x51039AB7712457C3ULL, 0xC07A3F80C31FB4B4ULL, 0xB46EE9C5E64A6E7CULL, 0xB3819A42ABE61C87ULL,
    0x21A007933A522A20ULL, 0x2DF16F761598AA4FULL, 0x763C4A1371B368FDULL, 0xF793C46702E086A0ULL,
    0xD7288E012AEB8D31ULL, 0xDE336A2A4BC1C44BULL, 0x0BF692B38D079F23ULL, 0x2C604A7A177326B3ULL,
    0x4850E73E03EB6064ULL, 0xCFC447F1E53C8E1BULL, 0xB05CA3F564268D99ULL, 0x9AE182C8BC9474E8ULL,
    0xA4FC4BD4FC5558CAULL, 0xE755178D58FC4E76ULL, 0x69B97DB1A4C03DFEULL, 0xF9B5B7C4ACC67C96ULL,
    0xFC6A82D64B8655FBULL, 0x9C684CB6C4D24417ULL, 0x8EC97D2917456ED0ULL, 0x6703DF9D2924E97EULL,
    0xC547F57E42A7444EULL, 0x78E37644E7CAD29EULL, 0xFE9A44E9362F05FAULL, 0x08BD35CC38336615ULL,
    0x9315E5EB3A129ACEULL, 0x94061B871E04DF75ULL, 0xDF1D9F9D784BA010ULL, 0x3BBA57B68871B59DULL,
    0xD2B7ADEEDED1F73FULL, 0xF7A255D83BC373F8ULL, 0xD7F4F2448C0CEB81ULL, 0xD95BE88CD210FFA7ULL,
    0x336F52F8FF4728E7ULL, 0xA74049DAC312AC71ULL, 0xA2F61BB6E437FDB5ULL, 0x4F2A5CB07F6A35B3ULL,
    0x87D380BDA5BF7859ULL, 0x16B9F7E06C453A21ULL, 0x7BA2484C8A0FD54EULL, 0xF3A678CAD9A2E38CULL,
    0x39B0BF7DDE437BA2ULL, 0xFCAF55C1BF8A4424ULL, 0x18FCF680573FA594ULL, 0x4C0563B89F495AC3ULL,
    0x40E087931A00930DULL, 0x8CFFA9412EB642C1ULL, 0x68CA39053261169FULL, 0x7A1EE967D27579E2ULL,
    0x9D1D60E5076F5B6FULL, 0x3810E399B6F65BA2ULL, 0x32095B6D4AB5F9B1ULL, 0x35CAB62109DD038AULL,
    0xA90B24499FCFAFB1ULL, 0x77A225A07CC2C6BDULL, 0x513E5E634C70E331ULL, 0x4361C0CA3F692F12ULL,
    0xD941ACA44B20A45BULL, 0x528F7C8602C5807BULL, 0x52AB92BEB9613989ULL, 0x9D1DFA2EFC557F73ULL,
    0x722FF175F572C348ULL, 0x1D1260A51107FE97ULL, 0x7A249A57EC0C9BA2ULL, 0x04208FE9E8F7F2D6ULL,
    0x5A110C6058B920A0ULL, 0x0CD9A497658A5698ULL, 0x56FD23C8F9715A4CULL, 0x284C847B9D887AAEULL,
    0x04FEABFBBDB619CBULL, 0x742E1E651C60BA83ULL, 0x9A9632E65904AD3CULL, 0x881B82A13B51B9E2ULL,
    0x506E6744CD974924ULL, 0xB0183DB56FFC6A79ULL, 0x0ED9B915C66ED37EULL, 0x5E11E86D5873D484ULL,
    0xF678647E3519AC6EULL, 0x1B85D488D0F20CC5ULL, 0xDAB9FE6525D89021ULL, 0x0D151D86ADB73615ULL,
    0xA865A54EDCC0F019ULL, 0x93C42566AEF98FFBULL, 0x99E7AFEABE000731ULL, 0x48CBFF086DDF285AULL,
    0x7F9B6AF1EBF78BAFULL, 0x58627E1A149BBA21ULL, 0x2CD16E2ABD791E33ULL, 0xD363EFF5F0977996ULL,
    0x0CE2A38C344A6EEDULL, 0x1A804AADB9CFA741ULL, 0x907F30421D78C5DEULL, 0x501F65EDB3034D07ULL,
    0x37624AE5A48FA6E9ULL, 0x957BAF61700CFF4EULL, 0x3A6C27934E31188AULL, 0xD49503536ABCA345ULL,
    0x088E049589C432E0ULL, 0xF943AEE7FEBF21B8ULL, 0x6C3B8E3E336139D3ULL, 0x364F6FFA464EE52EULL,
    0xD60F6DCEDC314222ULL, 0x56963B0DCA418FC0ULL, 0x16F50EDF91E513AFULL, 0xEF1955914B609F93ULL,
    0x565601C0364E3228ULL, 0xECB53939887E8175ULL, 0xBAC7A9A18531294BULL, 0xB344C470397BBA52ULL,
    0x65D34954DAF3CEBDULL, 0xB4B81B3FA97511E2ULL, 0xB422061193D6F6A7ULL, 0x071582401C38434DULL,
    0x7A13F18BBEDC4FF5ULL, 0xBC4097B116C524D2ULL, 0x59B97885E2F2EA28ULL, 0x99170A5DC3115544ULL,
    0x6F423357E7C6A9F9ULL, 0x325928EE6E6F8794ULL, 0xD0E4366228B03343ULL, 0x565C31F7DE89EA27ULL,
    0x30F5611484119414ULL, 0xD873DB391292ED4FULL, 0x7BD94E1D8E17DEBCULL, 0xC7D9F16864A76E94ULL,
    0x947AE053EE56E63CULL, 0xC8C93882F9475F5FULL, 0x3A9BF55BA91F81CAULL, 0xD9A11FBB3D9808E4ULL,
    0x0FD22063EDC29FCAULL, 0xB3F256D8ACA0B0B9ULL, 0xB03031A8B4516E84ULL, 0x35DD37D5871448AFULL,
    0xE9F6082B05542E4EULL, 0xEBFAFA33D7254B59ULL, 0x9255ABB50D532280ULL, 0xB9AB4CE57F2D34F3ULL,
    0x693501D628297551ULL, 0xC62C58F97DD949BFULL, 0xCD454F8F19C5126AULL, 0xBBE83F4ECC2BDECBULL,
    0xDC842B7E2819E230ULL, 0xBA89142E007503B8ULL, 0xA3BC941D0A5061CBULL, 0xE9F6760E32CD8021ULL,
    0x09C7E552BC76492FULL, 0x852F54934DA55CC9ULL, 0x8107FCCF064FCF56ULL, 0x098954D51FFF6580ULL,
    0x23B70EDB1955C4BFULL, 0xC330DE426430F69DULL, 0x4715ED43E8A45C0AULL, 0xA8D7E4DAB780A08DULL,
    0x0572B974F03CE0BBULL, 0xB57D2E985E1419C7ULL, 0xE8D9ECBE2CF3D73FULL, 0x2FE4B17170E59750ULL,
    0x11317BA87905E790ULL, 0x7FBF21EC8A1F45ECULL, 0x1725CABFCB045B00ULL, 0x964E915CD5E2B207ULL,
    0x3E2B8BCBF016D66DULL, 0xBE7444E39328A0ACULL, 0xF85B2B4FBCDE44B7ULL, 0x49353FEA39BA63B1ULL,
    0x1DD01AAFCD53486AULL, 0x1FCA8A92FD719F85ULL, 0xFC7C95D827357AFAULL, 0x18A6A990C8B35EBDULL,
    0xCCCB7005C6B9C28DULL, 0x3BDBB92C43B17F26ULL, 0xAA70B5B4F89695A2ULL, 0xE94C39A54A98307FULL,
    0xB7A0B174CFF6F36EULL, 0xD4DBA84729AF48ADULL, 0x2E18BC1AD9704A68ULL, 0x2DE0966DAF2F8B1CULL,
    0xB9C11D5B1E43A07EULL, 0x64972D68DEE33360ULL, 0x94628D38D0C20584ULL, 0xDBC0D2B6AB90A559ULL,
    0xD2733C4335C6A72FULL, 0x7E75D99D94A70F4DULL, 0x6CED1983376FA72BULL, 0x97FCAACBF030BC24ULL,
    0x7B77497B32503B12ULL, 0x8547EDDFB81CCB94ULL, 0x79999CDFF70902CBULL, 0xCFFE1939438E9B24ULL,
    0x829626E3892D95D7ULL, 0x92FAE24291F2B3F1ULL, 0x63E22C147B9C3403ULL, 0xC678B6D860284A1CULL,
    0x5873888850659AE7ULL, 0x0981DCD296A8736DULL, 0x9F65789A6509A440ULL, 0x9FF38FED72E9052FULL,
    0xE479EE5B9930578CULL, 0xE7F28ECD2D49EECDULL, 0x56C074A581EA17FEULL, 0x5544F7D774B14AEFULL,
    0x7B3F0195FC6F290FULL, 0x12153635B2C0CF57ULL, 0x7F5126DBBA5E0CA7ULL, 0x7A76956C3EAFB413ULL,
    0x3D5774A11D31AB39ULL, 0x8A1B083821F40CB4ULL, 0x7B4A38E32537DF62ULL, 0x950113646D1D6E03ULL,
    0x4DA8979A0041E8A9ULL, 0x3BC36E078F7515D7ULL, 0x5D0A12F27AD310D1ULL, 0x7F9D1A2E1EBE1327ULL,
    0xDA3A361B1C5157B1ULL, 0xDCDD7D20903D0C25ULL, 0x36833336D068F707ULL, 0xCE68341F79893389ULL,
    0xAB9090168DD05F34ULL, 0x43954B3252DC25E5ULL, 0xB438C2B67F98E5E9ULL, 0x10DCD78E3851A492ULL,
    0xDBC27AB5447822BFULL, 0x9B3CDB65F82CA382ULL, 0xB67B7896167B4C84ULL, 0xBFCED1B0048EAC50ULL,
    0xA9119B60369FFEBDULL, 0x1FFF7AC80904BF45ULL, 0xAC12FB171817EEE7ULL, 0xAF08DA9177DDA93DULL,
    0x1B0CAB936E65C744ULL, 0xB559EB1D04E5E932ULL, 0xC37B45B3F8D6F2BAULL, 0xC3A9DC228CAAC9E9ULL,
    0xF3B8B6675A6507FFULL, 0x9FC477DE4ED681DAULL, 0x67378D8ECCEF96CBULL, 0x6DD856D94D259236ULL,
    0xA319CE15B0B4DB31ULL, 0x073973751F12DD5EULL, 0x8A8E849EB32781A5ULL, 0xE1925C71285279F5ULL,
    0x74C04BF1790C0EFEULL, 0x4DDA48153C94938AULL, 0x9D266D6A1CC0542CULL, 0x7440FB816508C4FEULL,
    0x13328503DF48229FULL, 0xD6BF7BAEE43CAC40ULL, 0x4838D65F6EF6748FULL, 0x1E152328F3318DEAULL,
    0x8F8419A348F296BFULL, 0x72C8834A5957B511ULL, 0xD7A023A73260B45CULL, 0x94EBC8ABCFB56DAEULL,
    0x9FC10D0F989993E0ULL, 0xDE68A2355B93CAE6ULL, 0xA44CFE79AE538BBEULL, 0x9D1D84FCCE371425ULL,
    0x51D2B1AB2DDFB636ULL, 0x2FD7E4B9E72CD38CULL, 0x65CA5B96B7552210ULL, 0xDD69A0D8AB3B546DULL,
    0x604D51B25FBF70E2ULL, 0x73AA8A564FB7AC9EULL, 0x1A8C1E992B941148ULL, 0xAAC40A2703D9BEA0ULL,
    0x764DBEAE7FA4F3A6ULL, 0x1E99B96E70A9BE8BULL, 0x2C5E9DEB57EF4743ULL, 0x3A938FEE32D29981ULL,
    0x26E6DB8FFDF5ADFEULL, 0x469356C504EC9F9DULL, 0xC8763C5B08D1908CULL, 0x3F6C6AF859D80055ULL,
    0x7F7CC39420A3A545ULL, 0x9BFB227EBDF4C5CEULL, 0x89039D79D6FC5C5CULL, 0x8FE88B57305E2AB6ULL,
    0xA09E8C8C35AB96DEULL, 0xFA7E393983325753ULL, 0xD6B6D0ECC617C699ULL, 0xDFEA21EA9E7557E3ULL,
    0xB67C1FA481680AF8ULL, 0xCA1E3785A9E724E5ULL, 0x1CFC8BED0D681639ULL, 0xD18D8549D140CAEAULL,
    0x4ED0FE7E9DC91335ULL, 0xE4DBF0634473F5D2ULL, 0x1761F93A44D5AEFEULL, 0x53898E4C3910DA55ULL,
    0x734DE8181F6EC39AULL, 0x2680B122BAA28D97ULL, 0x298AF231C85BAFABULL, 0x7983EED3740847D5ULL,
    0x66C1A2A1A60CD889ULL, 0x9E17E49642A3E4C1ULL, 0xEDB454E7BADC0805ULL, 0x50B704CAB602C329ULL,
    0x4CC317FB9CDDD023ULL, 0x66B4835D9EAFEA22ULL, 0x219B97E26FFC81BDULL, 0x261E4E4C0A333A9DULL,
    0x1FE2CCA76517DB90ULL, 0xD7504DFA8816EDBBULL, 0xB9571FA04DC089C8ULL, 0x1DDC0325259B27DEULL,
    0xCF3F4688801EB9AAULL, 0xF4F5D05C10CAB243ULL, 0x38B6525C21A42B0EULL, 0x36F60E2BA4FA6800ULL,
    0xEB3593803173E0CEULL, 0x9C4CD6257C5A3603ULL, 0xAF0C317D32ADAA8AULL, 0x258E5A80C7204C4BULL,
    0x8B889D624D44885DULL, 0xF4D14597E660F855ULL, 0xD4347F66EC8941C3ULL, 0xE699ED85B0DFB40DULL,
    0x2472F6207C2D0484ULL, 0xC2A1E7B5B459AEB5ULL, 0xAB4F6451CC1D45ECULL, 0x63767572AE3D6174ULL,
    0xA59E0BD101731A28ULL, 0x116D0016CB948F09ULL, 0x2CF9C8CA052F6E9FULL, 0x0B090A7560A968E3ULL,
    0xABEEDDB2DDE06FF1ULL, 0x58EFC10B06A2068DULL, 0xC6E57A78FBD986E0ULL, 0x2EAB8CA63CE802D7ULL,
    0x14A195640116F336ULL, 0x7C0828DD624EC390ULL, 0xD74BBE77E6116AC7ULL, 0x804456AF10F5FB53ULL,
    0xEBE9EA2ADF4321C7ULL, 0x03219A39EE587A30ULL, 0x49787FEF17AF9924ULL, 0xA1E9300CD8520548ULL,
    0x5B45E522E4B1B4EFULL, 0xB49C3B3995091A36ULL, 0xD4490AD526F14431ULL, 0x12A8F216AF9418C2ULL,
    0x001F837CC7350524ULL, 0x1877B51E57A764D5ULL, 0xA2853B80F17F58EEULL, 0x993E1DE72D36D310ULL,
    0xB3598080CE64A656ULL, 0x252F59CF0D9F04BBULL, 0xD23C8E176D113600ULL, 0x1BDA0492E7E4586EULL,
    0x21E0BD5026C619BFULL, 0x3B097ADAF088F94EULL, 0x8D14DEDB30BE846EULL, 0xF95CFFA23AF5F6F4ULL,
    0x3871700761B3F743ULL, 0xCA672B91E9E4FA16ULL, 0x64C8E531BFF53B55ULL, 0x241260ED4AD1E87DULL,
    0x106C09B972D2E822ULL, 0x7FBA195410E5CA30ULL, 0x7884D9BC6CB569D8ULL, 0x0647DFEDCD894A29ULL,
    0x63573FF03E224774ULL, 0x4FC8E9560F91B123ULL, 0x1DB956E450275779ULL, 0xB8D91274B9E9D4FBULL,
    0xA2EBEE47E2FBFCE1ULL, 0xD9F1F30CCD97FB09ULL, 0xEFED53D75FD64E6BULL, 0x2E6D02C36017F67FULL,
    0xA9AA4D20DB084E9BULL, 0xB64BE8D8B25396C1ULL, 0x70CB6AF7C2D5BCF0ULL, 0x98F076A4F7A2322EULL,
    0xBF84470805E69B5FULL, 0x94C3251F06F90CF3ULL, 0x3E003E616A6591E9ULL, 0xB925A6CD0421AFF3ULL,
    0x61BDD1307C66E300ULL, 0xBF8D5108E27E0D48ULL, 0x240AB57A8B888B20ULL, 0xFC87614BAF287E07ULL,
    0xEF02CDD06FFDB432ULL, 0xA1082C0466DF6C0AULL, 0x8215E577001332C8ULL, 0xD39BB9C3A48DB6CFULL,
    0x2738259634305C14ULL, 0x61CF4F94C97DF93DULL, 0x1B6BACA2AE4E125BULL, 0x758F450C88572E0BULL,
    0x959F587D507A8359ULL, 0xB063E962E045F54DULL, 0x60E8ED72C0DFF5D1ULL, 0x7B64978555326F9FULL,
    0xFD080D236DA814BAULL, 0x8C90FD9B083F4558ULL, 0x106F72FE81E2C590ULL, 0x7976033A39F7D952ULL,
    0xA4EC0132764CA04BULL, 0x733EA705FAE4FA77ULL, 0xB4D8F77BC3E56167ULL, 0x9E21F4F903B33FD9ULL,
    0x9D765E419FB69F6DULL, 0xD30C088BA61EA5EFULL, 0x5D94337FBFAF7F5BULL, 0x1A4E4822EB4D7A59ULL,
    0x6FFE73E81B637FB3ULL, 0xDDF957BC36D8B9CAULL, 0x64D0E29EEA8838B3ULL, 0x08DD9BDFD96B9F63ULL,
    0x087E79E5A57D1D13ULL, 0xE328E230E3E2B3FBULL, 0x1C2559E30F0946BEULL, 0x720BF5F26F4D2EAAULL,
    0xB0774D261CC609DBULL, 0x443F64EC5A371195ULL, 0x4112CF68649A260EULL, 0xD813F2FAB7F5C5CAULL,
    0x660D3257380841EEULL, 0x59AC2C7873F910A3ULL, 0xE846963877671A17ULL, 0x93B633ABFA3469F8ULL,
    0xC0C0F5A60EF4CDCFULL, 0xCAF21ECD4377B28CULL, 0x57277707199B8175ULL, 0x506C11B9D90E8B1DULL,
    0xD83CC2687A19255FULL, 0x4A29C6465A314CD1ULL, 0xED2DF21216235097ULL, 0xB5635C95FF7296E2ULL,
    0x22AF003AB672E811ULL, 0x52E762596BF68235ULL, 0x9AEBA33AC6ECC6B0ULL, 0x944F6DE09134DFB6ULL,
    0x6C47BEC883A7DE39ULL, 0x6AD047C430A12104ULL, 0xA5B1CFDBA0AB4067ULL, 0x7C45D833AFF07862ULL,
    0x5092EF950A16DA0BULL, 0x9338E69C052B8E7BULL, 0x455A4B4CFE30E3F5ULL, 0x6B02E63195AD0CF8ULL,
    0x6B17B224BAD6BF27ULL, 0xD1E0CCD25BB9C169ULL, 0xDE0C89A556B9AE70ULL, 0x50065E535A213CF6ULL,
    0x9C1169FA2777B874ULL, 0x78EDEFD694AF1EEDULL, 0x6DC93D9526A50E68ULL, 0xEE97F453F06791EDULL,
    0x32AB0EDB696703D3ULL, 0x3A6853C7E70757A7ULL, 0x31865CED6120F37DULL, 0x67FEF95D92607890ULL,
    0x1F2B1D1F15F6DC9CULL, 0xB69E38A8965C6B65ULL, 0xAA9119FF184CCCF4ULL, 0xF43C732873F24C13ULL,
    0xFB4A3D794A9A80D2ULL, 0x3550C2321FD6109CULL, 0x371F77E76BB8417EULL, 0x6BFA9AAE5EC05779ULL,
    0xCD04F3FF001A4778ULL, 0xE3273522064480CAULL, 0x9F91508BFFCFC14AULL, 0x049A7F41061A9E60ULL,
    0xFCB6BE43A9F2FE9BULL, 0x08DE8A1C7797DA9BULL, 0x8F9887E6078735A1ULL, 0xB5B4071DBFC73A66ULL,
    0x230E343DFBA08D33ULL, 0x43ED7F5A0FAE657DULL, 0x3A88A0FBBCB05C63ULL, 0x21874B8B4D2DBC4FULL,
    0x1BDEA12E35F6A8C9ULL, 0x53C065C6C8E63528ULL, 0xE34A1D250E7A8D6BULL, 0xD6B04D3B7651DD7EULL,
    0x5E90277E7CB39E2DULL, 0x2C046F22062DC67DULL, 0xB10BB459132D0A26ULL, 0x3FA9DDFB67E2F199ULL,
    0x0E09B88E1914F7AFULL, 0x10E8B35AF3EEAB37ULL, 0x9EEDECA8E272B933ULL, 0xD4C718BC4AE8AE5FULL,
    0x81536D601170FC20ULL, 0x91B534F885818A06ULL, 0xEC8177F83F900978ULL, 0x190E714FADA5156EULL,
    0xB592BF39B0364963ULL, 0x89C350C893AE7DC1ULL, 0xAC042E70F8B383F2ULL, 0xB49B52E587A1EE60ULL,
    0xFB152FE3FF26DA89ULL, 0x3E666E6F69AE2C15ULL, 0x3B544EBE544C19F9ULL, 0xE805A1E290CF2456ULL,
    0x24B33C9D7ED25117ULL, 0xE74733427B72F0C1ULL, 0x0A804D18B7097475ULL, 0x57E3306D881EDB4FULL,
    0x4AE7D6A36EB5DBCBULL, 0x2D8D5432157064C8ULL, 0xD1E649DE1E7F268BULL, 0x8A328A1CEDFE552CULL,
    0x07A3AEC79624C7DAULL, 0x84547DDC3E203C94ULL, 0x990A98FD5071D263ULL, 0x1A4FF12616EEFC89ULL,
    0xF6F7FD1431714200ULL, 0x30C05B1BA332F41CULL, 0x8D2636B81555A786ULL, 0x46C9FEB55D120902ULL,
    0xCCEC0A73B49C9921ULL, 0x4E9D2827355FC492ULL, 0x19EBB029435DCB0FULL, 0x4659D2B743848A2CULL,
    0x963EF2C96B33BE31ULL, 0x74F85198B05A2E7DULL, 0x5A0F544DD2B1FB18ULL, 0x03727073C2E134B1ULL,
    0xC7F6AA2DE59AEA61ULL, 0x352787BAA0D7C22FULL, 0x9853EAB63B5E0B35ULL, 0xABBDCDD7ED5C0860ULL,
    0xCF05DAF5AC8D77B0ULL, 0x49CAD48CEBF4A71EULL, 0x7A4C10EC2158C4A6ULL, 0xD9E92AA246BF719EULL,
    0x13AE978D09FE5557ULL, 0x730499AF921549FFULL, 0x4E4B705B92903BA4ULL, 0xFF577222C14F0A3AULL,
    0x55B6344CF97AAFAEULL, 0xB862225B055B6960ULL, 0xCAC09AFBDDD2CDB4ULL, 0xDAF8E9829FE96B5FULL,
    0xB5FDFC5D3132C498ULL, 0x310CB380DB6F7503ULL, 0xE87FBB46217A360EULL, 0x2102AE466EBB1148ULL,
    0xF8549E1A3AA5E00DULL, 0x07A69AFDCC42261AULL, 0xC4C118BFE78FEAAEULL, 0xF9F4892ED96BD438ULL,
    0x1AF3DBE25D8F45DAULL, 0xF5B4B0B0D2DEEEB4ULL, 0x962ACEEFA82E1C84ULL, 0x046E3ECAAF453CE9ULL,
    0xF05D129681949A4CULL, 0x964781CE734B3C84ULL, 0x9C2ED44081CE5FBDULL, 0x522E23F3925E319EULL,
    0x177E00F9FC32F791ULL, 0x2BC60A63A6F3B3F2ULL, 0x222BBFAE61725606ULL, 0x486289DDCC3D6780ULL,
    0x7DC7785B8EFDFC80ULL, 0x8AF38731C02BA980ULL, 0x1FAB64EA29A2DDF7ULL, 0xE4D9429322CD065AULL,
    0x9DA058C67844F20CULL, 0x24C0E332B70019B0ULL, 0x233003B5A6CFE6ADULL, 0xD586BD01C5C217F6ULL,
    0x5E5637885F29BC2BULL, 0x7EBA726D8C94094BULL, 0x0A56A5F0BFE39272ULL, 0xD79476A84EE20D06ULL,
    0x9E4C1269BAA4BF37ULL, 0x17EFEE45B0DEE640ULL, 0x1D95B0A5FCF90BC6ULL, 0x93CBE0B699C2585DULL,
    0x65FA4F227A2B6D79ULL, 0xD5F9E858292504D5ULL, 0xC2B5A03F71471A6FULL, 0x59300222B4561E00ULL,
    0xCE2F8642CA0712DCULL, 0x7CA9723FBB2E8988ULL, 0x2785338347F2BA08ULL, 0xC61BB3A141E50E8CULL,
    0x150F361DAB9DEC26ULL, 0x9F6A419D382595F4ULL, 0x64A53DC924FE7AC9ULL, 0x142DE49FFF7A7C3DULL,
    0x0C335248857FA9E7ULL, 0x0A9C32D5EAE45305ULL, 0xE6C42178C4BBB92EULL, 0x71F1CE2490D20B07ULL,
    0xF1BCC3D275AFE51AULL, 0xE728E8C83C334074ULL, 0x96FBF83A12884624ULL, 0x81A1549FD6573DA5ULL,
    0x5FA7867CAF35E149ULL, 0x56986E2EF3ED091BULL, 0x917F1DD5F8886C61ULL, 0xD20D8C88C8FFE65FULL,
    0x31D71DCE64B2C310ULL, 0xF165B587DF898190ULL, 0xA57E6339DD2CF3A0ULL, 0x1EF6E6DBB1961EC9ULL,
    0x70CC73D90BC26E24ULL, 0xE21A6B35DF0C3AD7ULL, 0x003A93D8B2806962ULL, 0x1C99DED33CB890A1ULL,
    0xCF3145DE0ADD4289ULL, 0xD0E4427A5514FB72ULL, 0x77C621CC9FB3A483ULL, 0x67A34DAC4356550BULL,
    0xF8D626AAAF278509ULL,
    // clang-format on
};

// The format counts squares from a1 = 0 to h8 = 63, rank by rank; the board
// from a8 = 0, so that one is the other with the rank mirrored.
static inline int format_square(int sq) {
    // The exclusive or is its own inverse, so the same call converts in either direction. The
    // board's a1 is 56 and becomes 0; its e2 is 52 and becomes 12, which is rank 1 times 8 plus
    // file 4.
    return sq ^ FLIP_RANK;
}

// Black pawn 0, white pawn 1, black knight 2, .. white king 11.
static inline int piece_kind(int colour, int type) {
    // Relies on the piece types being consecutive from PAWN to KING. A white knight is one type
    // past the pawn, which gives 2 * 1 + 1 = 3; a black one gives 2.
    return 2 * (type - PAWN) + (colour == WHITE ? 1 : 0);
}

// The castling rights in the order of the format's numbers.
constexpr uint32_t castle_order[] = {CASTLE_WK, CASTLE_WQ, CASTLE_BK, CASTLE_BQ};
// Taken from the array itself, so that the loop in polyglot_key covers the rights listed there and
// no index runs past them.
constexpr int CASTLE_COUNT = sizeof castle_order / sizeof castle_order[0];

// Builds the key from scratch by combining one number per feature of the position with exclusive
// or, so the order in which the features are visited does not matter. Move counters do not enter
// it: positions that differ in nothing else share their book entries. The result must agree with
// the format bit for bit, since first_entry_of compares it with the keys in the file.
uint64_t polyglot_key(const Board* board) {
    ASSERT(board != NULL);
    uint64_t key = 0;
    for (int c = WHITE; c <= BLACK; c++) {
        for (int type = PAWN; type <= KING; type++) {
            Bitboard b = board->pieces[c][type];
            while (b) {
                // pop_lsb takes the bitboard by address and removes the bit it returns, which is
                // what ends this loop.
                const int sq = pop_lsb(&b);
                // The index is a block of 64 numbers per kind of piece plus the square in the
                // format's counting. A white king on e1 has kind 11 and square 4, so it uses
                // number 64 * 11 + 4 = 708 of the piece numbers.
                key ^= polyglot_random[POLYGLOT_PIECE_NUMBERS + NUM_SQUARES * piece_kind(c, type) + format_square(sq)];
            }
        }
    }
    const PositionRecord* r = board->posp;
    for (int i = 0; i < CASTLE_COUNT; i++) {
        // The rights are independent bits and each has a number of its own, so a position with two
        // rights left mixes in two numbers and one with none mixes in nothing.
        if (r->castle & castle_order[i]) key ^= polyglot_random[POLYGLOT_CASTLE_NUMBERS + i];
    }
    // The en-passant file counts when a pawn of the side to move could take
    // (pseudo-legally: a pin or a check does not matter).
    if (r->ep_sq && (pawn_attacks[board->side ^ 1][r->ep_sq] & board->pieces[board->side][PAWN])) {
        // The attack table is read backwards: the squares an enemy pawn would attack from the
        // en-passant square are those from which a pawn of the side to move can take there. With
        // White to move and the square e6, a black pawn on e6 attacks d5 and f5, just where the
        // white pawn must stand. Square 0 can mean "none" because it is a8, which no pawn passes
        // over. The file is enough for the number, as the side to move settles the rank.
        key ^= polyglot_random[POLYGLOT_EN_PASSANT_NUMBERS + sq_file(r->ep_sq)];
    }
    // Black to move adds nothing, so the same placement with the other side to move differs in
    // exactly this number.
    if (board->side == WHITE) key ^= polyglot_random[POLYGLOT_TURN_NUMBER];
    return key;
}

// --- the file ------------------------------------------------------------

constexpr int CHUNK_ENTRIES = 256;   // entries of one key read at a time: a page
constexpr int MOVE_BITS = 15;        // bit 15 of a move is never set
constexpr int MAX_PROMOTION = 4;     // knight 1, bishop 2, rook 3, queen 4

// Puts the first byte highest whatever the byte order of the machine: the bytes 1 and 2 give 1 *
// 256 + 2 = 258. At most 8 bytes fit, as a ninth would push the first one out of the result.
static uint64_t load_big_endian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

// An entry is the key at byte 0, the move at 8, the weight at 10 and the learn value at 12, 16
// bytes in all that must be readable at p. Decoding byte by byte keeps the result free of struct
// padding and of the alignment of p.
static void decode_entry(const unsigned char* p, PolyglotEntry* e) {
    e->key = load_big_endian(p, 8);
    e->move = (uint16_t)load_big_endian(p + 8, 2);
    e->weight = (uint16_t)load_big_endian(p + 10, 2);
    e->learn = (uint32_t)load_big_endian(p + 12, 4);
}

// The fields of a stored move, squares counted from a1 = 0.
static inline int stored_to(uint16_t m) {
    // The target square takes the lowest six bits. The move e2e4 is stored as 12 * 64 + 28 = 796:
    // the low bits give back 28, which is e4, and the next six give 12, which is e2.
    return m & 0x3f;
}
static inline int stored_from(uint16_t m) {
    // The shift drops the target square, and the mask cuts off the promotion bits that lie above
    // the origin.
    return (m >> 6) & 0x3f;
}
static inline int stored_promotion(uint16_t m) {
    // Three bits can hold values up to 7, of which those above MAX_PROMOTION have no meaning;
    // plausible_move turns them down.
    return (m >> 12) & 7;
}

// True when a chess piece can make the stored move on an empty board: along
// a line or a diagonal, or a knight's jump; a promotion only as a pawn's
// step onto the last rank. The empty move (a1a1, "ignore me") also passes.
static bool plausible_move(uint16_t m) {
    if (m == 0) return true;
    // Tests the bits that no stored move may have set before looking at the squares, which any six
    // bits can express.
    if (m >> MOVE_BITS || stored_promotion(m) > MAX_PROMOTION) return false;
    const int from = stored_from(m), to = stored_to(m);
    if (from == to) return false;
    // With squares counted rank by rank from a1, the low three bits are the file and the rest the
    // rank. The two absolute distances are all the geometry below needs.
    const int df = std::abs((from & 7) - (to & 7)), dr = std::abs((from >> 3) - (to >> 3));
    if (stored_promotion(m)) {
        const int from_rank = from >> 3, to_rank = to >> 3;
        // Both directions are accepted, because a stored move does not tell whose it is: from the
        // seventh rank to the eighth for White, from the second to the first for Black. A file
        // distance of 1 is a capture, 0 a plain step.
        return df <= 1 && dr == 1 && ((from_rank == 6 && to_rank == 7) || (from_rank == 1 && to_rank == 0));
    }
    // In order: a file, a rank, a diagonal and the two shapes of a knight's jump. Castling needs
    // no case of its own, since it is stored as the king going to the rook's corner, a move along
    // the rank.
    return df == 0 || dr == 0 || df == dr || (df == 1 && dr == 2) || (df == 2 && dr == 1);
}

// Reads `bytes` bytes at `offset`; false on a short read (errno tells why,
// 0 when the file ended early).
static bool read_at(FILE* fp, int64_t offset, unsigned char* buf, size_t bytes) {
    // pread takes its offset as an argument and leaves the position of the stream alone, so reads
    // at scattered places need no seek between them. It may deliver less than was asked, hence the
    // loop that continues after the bytes already there.
    size_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(fileno(fp), buf + done, bytes - done, (off_t)(offset + (int64_t)done));
        // A signal that interrupts the call before any data came is no failure, so the same piece
        // is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The end of the file is not an error to pread, which leaves errno as it was. Without
            // this line the caller would report the reason of some earlier, unrelated failure.
            if (got == 0) errno = 0;
            return false;
        }
        done += (size_t)got;
    }
    return true;
}

// Reads `count` entries from entry `first`.
static bool read_entries(FILE* fp, int64_t first, int count, unsigned char* buf) {
    // The product with `first` is worked out in 64 bits, so an entry far into a big file keeps its
    // right offset. The buffer must have room for `count` whole entries.
    return read_at(fp, first * POLYGLOT_ENTRY_BYTES, buf, (size_t)count * POLYGLOT_ENTRY_BYTES);
}

// Whether the entries from `first` on are in key order (after `*last`, the
// key before them), hold position keys and plausible moves; -1 on a short
// read. No position has the key 0 (one in 2^64), whereas a file of zeros,
// a sparse one or one grown by a write that never came, is sorted and holds
// nothing but the empty move: an entry of key 0 is none.
static int check_entries(FILE* fp, int64_t first, int count, uint64_t* last) {
    std::vector<unsigned char> buf((size_t)count * POLYGLOT_ENTRY_BYTES);
    // An empty range reads nothing and passes; a file cut short while it is being examined ends
    // here with -1 rather than as a wrong format.
    if (!read_entries(fp, first, count, buf.data())) return -1;
    for (int i = 0; i < count; i++) {
        PolyglotEntry e;
        decode_entry(buf.data() + (size_t)i * POLYGLOT_ENTRY_BYTES, &e);
        // Equal keys in a row are accepted, because a position with several book moves has one
        // entry for each of them. Only a key smaller than the one before breaks the order, which
        // the bisection in first_entry_of depends on.
        if (e.key == 0 || e.key < *last || !plausible_move(e.move)) return 0;
        *last = e.key;
    }
    return 1;
}

// Judges an open stream by its size and by samples from its beginning and its end, so that the
// cost does not grow with the file. On POLYGLOT_UNREADABLE errno holds the reason, or 0 when the
// file ended early. The stream stays open and its position is not moved; closing it is the
// caller's task.
int polyglot_file_format(FILE* fp) {
    ASSERT(fp != NULL);
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) return POLYGLOT_UNREADABLE;
    if (S_ISDIR(st.st_mode)) {
        // fstat succeeded, so errno says nothing about this refusal and has to be set by hand for
        // the caller's message.
        errno = EISDIR;
        return POLYGLOT_UNREADABLE;
    }
    // Only a regular file has a size to divide into entries and to bisect.
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size % POLYGLOT_ENTRY_BYTES != 0) return POLYGLOT_OTHER;
    // At least 1, as the test above has turned away empty files and sizes that leave a remainder.
    const int64_t n = st.st_size / POLYGLOT_ENTRY_BYTES;
    // The engine's own book has 12-byte records with little-endian keys:
    // read as 16-byte entries its keys come in no order and a third of its
    // moves are random bits, so that already a few entries tell them apart.
    uint64_t last = 0;
    // A file shorter than the sample is read in full here, and then there is no tail left to
    // check.
    const int head = (int)std::min<int64_t>(n, POLYGLOT_CHECKED_ENTRIES);
    int ok = check_entries(fp, 0, head, &last);
    if (ok == 1 && n > head) {
        // The tail never reaches back into the head. Were the sample 100 entries, a file of 150
        // would have its tail start at max(100, 50) = 100 and hold 50 entries, while one of 1000
        // would start it at 900 and leave 800 in between unread.
        const int64_t tail_first = std::max<int64_t>(head, n - POLYGLOT_CHECKED_ENTRIES);
        if (tail_first > head) last = 0;   // the keys between are not read
        ok = check_entries(fp, tail_first, (int)(n - tail_first), &last);
    }
    // The failed read is told apart first: -1 counts as true, so the line below would otherwise
    // take it for a good book.
    if (ok < 0) return POLYGLOT_UNREADABLE;
    return ok ? POLYGLOT_FORMAT : POLYGLOT_OTHER;
}

// What a file is before it is opened: a directory cannot be read, and
// anything but a regular file (a pipe would block the opening, a device
// never end) holds no book.
enum { FILE_UNREADABLE = -1, FILE_OTHER = 0, FILE_REGULAR = 1 };

// Looks the name up without opening it, which is what keeps a pipe from blocking the caller. stat
// follows symbolic links, so a link to a regular file counts as regular. For FILE_UNREADABLE errno
// holds the reason.
static int file_kind(const char* filename) {
    struct stat st;
    if (stat(filename, &st) != 0) return FILE_UNREADABLE;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return FILE_UNREADABLE;
    }
    return S_ISREG(st.st_mode) ? FILE_REGULAR : FILE_OTHER;
}

// Answers with one of the POLYGLOT_ codes and prints nothing, unlike polyglot_open, so it can be
// asked about a file that may well be something else. No stream is left open on any path.
int polyglot_recognise(const char* filename) {
    ASSERT(filename != NULL);
    const int kind = file_kind(filename);
    if (kind == FILE_UNREADABLE) return POLYGLOT_UNREADABLE;
    if (kind == FILE_OTHER) return POLYGLOT_OTHER;
    FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) return POLYGLOT_UNREADABLE;
    const int format = polyglot_file_format(fp);
    // fclose may change errno, so the reason polyglot_file_format left there is carried across the
    // call and put back.
    const int err = errno;
    std::fclose(fp);
    errno = err;
    return format;
}

// Returns 0 with the book ready for polyglot_find and polyglot_moves, or -1 after a message. The
// stream belongs to the book from then on, until polyglot_close gives it back.
int polyglot_open(const char* filename, PolyglotBook* book) {
    ASSERT(filename != NULL);
    ASSERT(book != NULL);
    // Cleared before anything can fail, so that a book whose opening failed has no stream and can
    // still be handed to polyglot_close.
    book->fp = nullptr;
    book->entries = 0;
    copy_string(book->name, filename, TEXT_SIZE);
    const int kind = file_kind(filename);
    // Only a regular file is opened. For the other kinds fp stays null, and errno still holds what
    // file_kind left there.
    FILE* fp = kind == FILE_REGULAR ? std::fopen(filename, "rb") : nullptr;
    // Covers a name that cannot be looked up, a directory, and a regular file that refuses to
    // open. A pipe or a device goes on with a null fp and gets the message about holding no book
    // instead.
    if (kind == FILE_UNREADABLE || (kind == FILE_REGULAR && fp == nullptr)) {
        error_msg("Can't open file %s: %s", filename, file_error_text(errno));
        return -1;
    }
    const int format = fp != nullptr ? polyglot_file_format(fp) : POLYGLOT_OTHER;
    if (format != POLYGLOT_FORMAT) {
        // The message is made before fclose, which could overwrite the errno that explains the
        // failed read.
        if (format == POLYGLOT_UNREADABLE) error_msg("Can't read file %s: %s", filename, file_error_text(errno));
        else error_msg("The file %s holds no Polyglot book", filename);
        if (fp != nullptr) std::fclose(fp);
        return -1;
    }
    struct stat st;
    // polyglot_file_format hands back a verdict but not the size, so the size is asked for again
    // to count the entries.
    if (fstat(fileno(fp), &st) != 0) {
        error_msg("Can't read file %s: %s", filename, file_error_text(errno));
        std::fclose(fp);
        return -1;
    }
    book->fp = fp;
    // This count is the upper bound of the bisection and of the reads after it; the file is not
    // measured again while the book is open.
    book->entries = st.st_size / POLYGLOT_ENTRY_BYTES;
    return 0;
}

// May be called twice or on a book that never opened, since the stream is closed only when there
// is one and then forgotten. The name is kept, and the PolyglotBook itself is not freed.
void polyglot_close(PolyglotBook* book) {
    ASSERT(book != NULL);
    if (book->fp != nullptr) std::fclose(book->fp);
    book->fp = nullptr;
    book->entries = 0;
}

// Must follow the failed read directly, because the text comes from errno and any library call in
// between could change it.
static void report_read_error(const PolyglotBook* book) {
    error_msg("Can't read book file %s: %s", book->name, file_error_text(errno));
}

// The index of the first entry whose key is not below `key`; -1 after a
// read error (reported).
static int64_t first_entry_of(const PolyglotBook* book, uint64_t key) {
    // Entries before lo have keys below the wanted one, entries from hi on have keys not below it,
    // and the loop narrows the gap until the two meet. For the keys 3, 5, 5, 9 and the key 5 it
    // reads entry 2 (hi = 2), entry 1 (hi = 1) and entry 0 (lo = 1), and returns 1, the first of
    // the two.
    int64_t lo = 0, hi = book->entries;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        // The key is the first field of an entry, so its 8 bytes are enough to steer the search.
        unsigned char raw[sizeof(uint64_t)];
        if (!read_at(book->fp, mid * POLYGLOT_ENTRY_BYTES, raw, sizeof raw)) {
            report_read_error(book);
            return -1;
        }
        // An equal key moves hi, not lo, which is why the search ends on the first entry of a run
        // and not somewhere inside it.
        if (load_big_endian(raw, sizeof raw) < key) lo = mid + 1;
        else hi = mid;
    }
    // This may be an entry of a larger key, or the entry count itself when all keys are smaller;
    // the caller has to compare the key.
    return lo;
}

// Hands the entries of a key to fn in the file's order, at most `max`, until
// fn returns false: their number, or -1 after a read error (reported).
template <typename F>
static int64_t for_each_entry_of(const PolyglotBook* book, uint64_t key, int64_t max, F&& fn) {
    // Finds the start of the run by bisection and walks forward from there in chunks, as the
    // entries of one key lie side by side.
    const int64_t first = first_entry_of(book, key);
    if (first < 0) return -1;
    int64_t found = 0;
    unsigned char buf[CHUNK_ENTRIES * POLYGLOT_ENTRY_BYTES];
    for (int64_t at = first; at < book->entries && found < max;) {
        // The last chunk is cut to what the file still holds, since read_entries treats a short
        // read as an error.
        const int count = (int)std::min<int64_t>(CHUNK_ENTRIES, book->entries - at);
        if (!read_entries(book->fp, at, count, buf)) {
            report_read_error(book);
            return -1;
        }
        for (int i = 0; i < count && found < max; i++) {
            PolyglotEntry e;
            decode_entry(buf + i * POLYGLOT_ENTRY_BYTES, &e);
            // In a sorted file the first other key ends the run. A position missing from the book
            // ends here at its first entry too, with 0 found.
            if (e.key != key) return found;
            // Counted before fn is asked, so an entry at which fn stops is part of the result.
            // polyglot_moves depends on this to learn that there are more entries than it reads.
            found++;
            if (!fn(e)) return found;
        }
        at += count;
    }
    return found;
}

// Gives the raw entries, empty moves and repeated moves included, whereas polyglot_moves filters
// and merges them. `out` needs room for `max` entries, and after -1 it may be partly filled.
int polyglot_find(const PolyglotBook* book, uint64_t key, PolyglotEntry* out, int max) {
    ASSERT(book != NULL && book->fp != NULL);
    ASSERT(out != NULL);
    int n = 0;
    // The callback goes on after every entry, so the walk ends by `max`, by another key, by the
    // end of the file or by a read error.
    const int64_t found = for_each_entry_of(book, key, max, [&](const PolyglotEntry& e) {
        out[n++] = e;
        return true;
    });
    return found < 0 ? -1 : n;
}

// --- moves ---------------------------------------------------------------

// The format's promotion field: none 0, knight 1, bishop 2, rook 3, queen 4.
static inline int format_promotion(int type) {
    // Type 0 stands for no promotion. The subtraction needs the types from knight to queen to be
    // consecutive.
    return type ? type - KNIGHT + 1 : 0;
}

// Writes a move of the engine in the form the file uses, the reverse of what the stored_ functions
// take apart. A pawn going from e7 to e8 and becoming a queen gives 4 * 4096 + 52 * 64 + 60 =
// 19772.
uint16_t polyglot_move_code(Move move) {
    int from = move_from(move), to = move_to(move);
    if (move_is_castling(move)) {
        // The move does not carry its colour, but a castling king starts from its home square,
        // which tells the side.
        const int c = from == king_home[WHITE] ? WHITE : BLACK;
        // The format writes castling as the king taking its own rook. White's kingside castling is
        // therefore e1h1, 4 * 64 + 7 = 263, and not e1g1, which would be 262 and match no castling
        // entry.
        to = rook_corner[c][move_is_queenside(move) ? QUEENSIDE : KINGSIDE];
    }
    return (uint16_t)(format_promotion(move_promotion(move)) << 12 | format_square(from) << 6 | format_square(to));
}

// Encodes the legal moves and compares them with the stored one instead of taking the stored one
// apart, so castling, promotion and en passant need no cases here. NULLMOVE answers both the empty
// move and a move that is not legal in the position, as after a key that happens to coincide.
Move polyglot_decode_move(const MoveList* legal, uint16_t stored) {
    ASSERT(legal != NULL);
    if (stored == 0) return NULLMOVE;
    for (int i = 0; i < legal->nmoves; i++) {
        if (polyglot_move_code(legal->move[i]) == stored) return legal->move[i];
    }
    return NULLMOVE;
}

// The book file last told to hold more entries for one position than are
// read, so that each is told once.
static char too_many_told[TEXT_SIZE];

// Fills `moves` with the distinct legal moves of the book for this position, in the order the file
// first names them, and returns their number. 0 means that the book has nothing usable here, -1
// that reading failed.
int polyglot_moves(const PolyglotBook* book, Board* board, PolyglotMoves* moves) {
    ASSERT(board != NULL);
    ASSERT(moves != NULL);
    moves->count = 0;
    MoveList legal;
    gen_moves(board, &legal);
    // The stored form of each legal move, worked out once for all entries.
    uint16_t code[POLYGLOT_MAX_MOVES];
    // code[i] belongs to legal.move[i], so an index found in one array is used in the other.
    for (int i = 0; i < legal.nmoves; i++) code[i] = polyglot_move_code(legal.move[i]);
    // Every entry of the key counts, however many repeat a move or hold
    // none, up to a bound that keeps a book decision within a few
    // milliseconds whatever the file holds.
    int64_t weight[POLYGLOT_MAX_MOVES] = {};
    // Counts all entries handed over, also those that yield no move, so that a long run of useless
    // entries is bounded as well.
    int64_t seen = 0;
    const int64_t n =
        for_each_entry_of(book, polyglot_key(board), POLYGLOT_MAX_KEY_ENTRIES + 1, [&](const PolyglotEntry& e) {
            // One entry past the bound only tells that there are more.
            if (++seen > POLYGLOT_MAX_KEY_ENTRIES) return false;
            // Returning true passes over this entry and lets the walk go on to the next.
            if (e.move == 0) return true;   // the empty move
            int i = 0;
            while (i < legal.nmoves && code[i] != e.move) i++;
            if (i == legal.nmoves) return true;   // no legal move here
            // From here on the index changes: i counts legal moves, while `at` counts the moves
            // found so far and is shared by moves->move and the weight array.
            const Move move = legal.move[i];
            int at = 0;
            while (at < moves->count && moves->move[at] != move) at++;
            if (at == moves->count) moves->move[moves->count++] = move;
            // Entries repeating a move add up. With e2e4 at 30, d2d4 at 10 and e2e4 again at 5,
            // the list ends as e2e4 with 35 and d2d4 with 10. A move of weight 0 is listed too.
            weight[at] += e.weight;
            return true;
        });
    if (n < 0) {
        // Moves collected before the read failed are dropped, so that no choice is made from a
        // part of the entries.
        moves->count = 0;
        return -1;
    }
    // n passes the bound when the callback has refused one entry more, which for_each_entry_of
    // still counted. The name is kept so that further positions of the same file stay silent.
    if (n > POLYGLOT_MAX_KEY_ENTRIES && std::strcmp(too_many_told, book->name) != 0) {
        copy_string(too_many_told, book->name, TEXT_SIZE);
        error_msg("The book file %s holds more than %d entries for one position: only the first %d are read",
                  book->name, POLYGLOT_MAX_KEY_ENTRIES, POLYGLOT_MAX_KEY_ENTRIES);
    }
    // The minimum is taken on the 64-bit sums before they are narrowed, so a large sum is capped
    // and does not wrap.
    for (int i = 0; i < moves->count; i++) moves->weight[i] = (int32_t)std::min(weight[i], POLYGLOT_MAX_MOVE_WEIGHT);
    return moves->count;
}

// --- choice and shares ---------------------------------------------------

int polyglot_total_weight(const PolyglotMoves* moves) {
    ASSERT(moves != NULL);
    // The total is the number of values polyglot_pick can tell apart: r should run from 0 to one
    // below it. It is 0 for an empty list and for a list whose weights are all 0.
    int total = 0;
    for (int i = 0; i < moves->count; i++) total += moves->weight[i];
    return total;
}

// Lays the weights end to end and returns the move whose stretch contains r. With weights 35 and
// 10, r from 0 to 34 gives the first move, 35 to 44 the second, and 45 or more NULLMOVE. For r
// from 0 up, a move of weight 0 has no stretch and is not picked.
Move polyglot_pick(const PolyglotMoves* moves, int r) {
    ASSERT(moves != NULL);
    int sum = 0;
    for (int i = 0; i < moves->count; i++) {
        sum += moves->weight[i];
        if (r < sum) return moves->move[i];
    }
    return NULLMOVE;
}

Move polyglot_most_likely(const PolyglotMoves* moves) {
    ASSERT(moves != NULL);
    Move best = NULLMOVE;
    int best_weight = 0;
    for (int i = 0; i < moves->count; i++) {
        // Strictly greater keeps the earlier of two equal moves. As best_weight starts at 0, a
        // list holding nothing but zero weights gives NULLMOVE, in line with polyglot_pick, which
        // would choose none of them either.
        if (moves->weight[i] > best_weight) {
            best = moves->move[i];
            best_weight = moves->weight[i];
        }
    }
    return best;
}

// Puts the heaviest move first, in place. The probabilities in polyglot_pick stay the same, but a
// given r may then lead to another move.
void polyglot_sort_by_weight(PolyglotMoves* moves) {
    ASSERT(moves != NULL);
    // Insertion sort: stable, and a position has few moves.
    for (int i = 1; i < moves->count; i++) {
        // Move and weight are held aside as a pair because the shifting below overwrites their
        // slot.
        const Move m = moves->move[i];
        const int32_t w = moves->weight[i];
        int j = i;
        // Lighter neighbours move up one place until one at least as heavy is met. The strict
        // comparison is what leaves moves of equal weight in their former order.
        for (; j > 0 && moves->weight[j - 1] < w; j--) {
            moves->move[j] = moves->move[j - 1];
            moves->weight[j] = moves->weight[j - 1];
        }
        moves->move[j] = m;
        moves->weight[j] = w;
    }
}

int polyglot_percent(int weight, int total) {
    // An empty list or one of zero weights has a total of 0, which would make the division below
    // meaningless.
    if (total <= 0) return 0;
    // As Polyglot's own listings print a share: the fraction in double
    // precision times 100, to the nearest whole number and a half to the
    // even one ("%.0f"). So 1/8 is 12%, 3/8 38%, and 23/40 57%, the
    // fraction being a little below 0.575.
    const double share = (double)weight / total;
    // nearbyint follows the current rounding mode, which by default goes to the nearest and from a
    // half to the even number. Each share is rounded by itself, so a column need not add up to
    // 100: three equal moves show 33 each, 99 together.
    return (int)std::nearbyint(share * 100.0);
}
