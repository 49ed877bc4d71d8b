/*
 * Checks what a user is told while a publish runs and when it ends badly. The first test replays a
 * run's status texts through a stage counter and keeps the stage numbers it reports. The
 * parameterised test asks for the sentence belonging to a final status and searches it for the
 * hint that matters. The two halves share no state, so they can be changed separately.
 */
#include "layouts/publish_feedback.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::layouts {
namespace {

// The stages of a publish with a single picture and two slides, fed with every status text the pipeline
// writes in order: picture reduction, sign-in, target record, three uploads, cloud target.
TEST(PublishStagesTest, CountsEachUploadOnceAmongItsStatusTexts) {
    PublishStages stages;
    // The argument is the number of uploads: three of them plus reduction, sign-in, target record
    // and cloud target give the total of 7 expected below.
    stages.Begin(3);
    std::vector<std::string> texts{"Сжатие изображения...", "Сжатие изображения1...",
                                   "Сжатие изображения5...", "Соединение с сервером",
                                   "Добавление целевого изображения на сервер"};
    // An upload begins and ends with the bare text, so where two uploads meet the same text comes
    // twice running and the counter has to take the second as a new upload.
    for (int i = 0; i < 3; ++i)
        for (const char* t : {"Добавление контента на сервер", "Добавление контента на сервер1",
                              "Добавление контента на сервер12", "Добавление контента на сервер13",
                              "Добавление контента на сервер"})
            texts.emplace_back(t);
    // The cloud texts start with the same words as an upload's, so matching that prefix alone
    // would count a fourth upload.
    texts.insert(texts.end(), {"Сбор пакета метаданных", "Добавление контента на сервер вуфории",
                               "Добавление контента на сервер вуфории1",
                               "Добавление контента на сервер вуфории", "Успех"});
    std::vector<int> numbers;
    std::string lastUpload;
    for (const std::string& t : texts) {
        if (auto s = stages.See(t)) {
            EXPECT_EQ(s->total, 7);
            // Repeats of one stage collapse into one entry, but a step back to an earlier number
            // would be added and break the comparison.
            if (numbers.empty() || numbers.back() != s->number) numbers.push_back(s->number);
            if (s->name.starts_with("загрузка")) lastUpload = s->name;
        }
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lastUpload, "загрузка картинки 3 из 3");
}

struct SentenceCase {
    const char* status;
    const char* mentions;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SentenceCase.
void PrintTo(const SentenceCase& c, std::ostream* os) { *os << c.status; }

class FailureSentenceTest : public ::testing::TestWithParam<SentenceCase> {};

// Each way a publish ends without success gets a sentence that names what to check.
TEST_P(FailureSentenceTest, NamesWhatToCheck) {
    const std::string sentence = FailureSentence(GetParam().status);
    EXPECT_NE(sentence.find(GetParam().mentions), std::string::npos) << GetParam().status << ": " << sentence;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FailureSentenceTest,
                         ::testing::Values(SentenceCase{"Соединение с сервером", "ARCON_CONTENT_URL"},
                                           SentenceCase{"Ошибка сервера: 500", "Сервер контента отказал"},
                                           SentenceCase{"403 TargetNameExist", "другое название"},
                                           SentenceCase{"401 AuthenticationFailure", "ARCON_VWS_SECRET_KEY"},
                                           SentenceCase{"403 RequestTimeTooSkewed", "часы"},
                                           SentenceCase{"Слишком большое изображение", "поменьше"},
                                           SentenceCase{"Выберите целевое изображение", "«Цель»"},
                                           SentenceCase{"Couldn't connect to server", "ARCON_VWS_URL"}));

TEST(FailureSentenceTest, SuccessNeedsNoSentence) { EXPECT_EQ(FailureSentence("Успех"), ""); }

}  // namespace
}  // namespace arcon::layouts
