<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="zh_CN">
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>Пожалуйста, подождите...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>Цв. пятна</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>ИИ-дефект</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>Темп-ра</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>Мин. площадь</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>Макс. площадь</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>Мин. яркость</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>Макс. яркость</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>Чувствит.</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Площ. тревоги</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>Размер фильтра</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>Проверка %1</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>Изделие</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>Скопировать параметры «%1» в «%2»?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>Повт. контроль: NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>Ручной снимок: NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>Ручной снимок: OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>Внимание: для контроля температуры допускается не более 10 вершин!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>Снимки %1 %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> Нет связи с CCD-камерой,
проверьте кабели и подключение камеры!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>Двойное касание — завершить</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>Настройка шаблона</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>Повтор %1</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>Собрано</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>Камера %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Цвет: </translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>Вход %1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>Выход %1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>замкнут</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>разомкнут</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1: %2 → %3, длительность «%2» %4 с</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>Выберите дату и время</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Увеличить</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>Не выбраны данные для экспорта, выберите снова</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>Цикл %1 с
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>График темп.</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Снять</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>Непрерывно</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>Внешн. запуск</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用出厂参数，
请还原参数组或联系供应商！</source>
        <translation>Не удалось восстановить файл системных параметров, используются заводские параметры.
Восстановите группу параметров или обратитесь к поставщику!</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>Камеры не обнаружены, проверьте подключение и камеры!
Войти в систему?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>Обнаружено больше камер.
Перезапустить для подтверждения изменения?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>Обнаружено меньше камер, выясните причину!
Войти в систему?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>Обнаружена замена камеры.
Перезапустить для её загрузки?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>Настройка сетевых карт...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>Ожидание камер...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>Ожидание камер завершено...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>Загрузка приложения...</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>Кр. до</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>Зел. до</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>Син. до</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>Пл. до</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>Сжатие</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>Кр. от</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>Зел. от</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>Син. от</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>Пл. от</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>Сходст.</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Площ.</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>Разм. от</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>Синхр.
параметры</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Скрыть</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Подстройка</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>Синхр. в
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>ч</translation>
    </message>
    <message>
        <source>分</source>
        <translation>м</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>с</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>Дней хранения</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>Сохранять снимки на диск</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>Slider</name>
    <message>
        <source>+ 1</source>
        <translation>+ 1</translation>
    </message>
    <message>
        <source>- 1</source>
        <translation>- 1</translation>
    </message>
</context>
<context>
    <name>SplashFrame</name>
    <message>
        <source>程序加载中..</source>
        <translation>Загрузка программы..</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>Подождите</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>Загрузка интерфейса...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>Загрузка записей...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>Настройка связи</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>Не удалось открыть камеру,
проверьте подключение!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>Режим: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>Все файлы</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>Тестовые снимки</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>Снимки шаблонов</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>Снимки тревог OK</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>Снимки тревог NG</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Записи операций</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Журналы</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>Экспорт стат. %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>Экспорт данных</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>Диск хранения изображений подключён</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>Внимание: диск хранения
изображений извлечён или
плохо подключён, проверьте!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>Диск хранения изображений извлечён или плохо подключён</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation>: вход выполнен</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation>: выход выполнен</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>Форма годна подряд: %1,
проверьте и сбросьте!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>Запусков при стопе контроля: %1,
подтвердите старт контроля</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>Внимание: эта проверка
не включена!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>Сейчас «%1»,
снимок «%2»
невозможен!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>Правая форма</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>Левая форма</translation>
    </message>
</context>
</TS>
